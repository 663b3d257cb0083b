// Long lists keep only the rows near the viewport in the document. A group's
// rows are cut into blocks of a fixed number; a block far from the viewport is
// drawn as one empty box of its height. The rules here say which blocks are
// drawn before anything has been measured, and which are always drawn because
// the user is working in them (the selected row, the open card, the dragged
// row), so the keyboard, the card and drag and drop never lose their row.

/** Rows per block. */
export const BLOCK_ROWS = 40;

/** Rows drawn at once, from the top of the list, before the viewport is known, unless the list says how many fill its viewport. */
export const FIRST_ROWS = 40;

/** The rows that fill a viewport `height` pixels high at `rowHeight` pixels a row, and one more. */
export function rowsToFill(height: number, rowHeight: number): number {
  if (!(height > 0) || !(rowHeight > 0)) return FIRST_ROWS;
  return Math.ceil(height / rowHeight) + 1;
}

/** How far outside the viewport a block is still drawn, in pixels. */
export const NEAR_MARGIN_PX = 900;

export interface RowBlock<T> {
  /** The index of the block's first row within its group. */
  start: number;
  /**
   * Stable within a group: from `start`, except for the block of the row
   * standing alone, which keeps its key however the rows above it change.
   */
  key: string;
  rows: readonly T[];
  /** Drawn whatever its distance from the viewport. */
  pinned: boolean;
  /** Drawn before the first measurement: it starts within the list's first rows. */
  early: boolean;
}

/**
 * The blocks of one group. `before` is the number of rows of the groups above
 * it (so only the list's first rows are drawn early); `pinnedIds` the rows
 * that keep their block drawn; `aloneId` a row that stands in a block of its
 * own (the open card), so that rows added or removed above it never move it
 * into another block, which would draw it anew and lose what it holds.
 * `firstRows` are the list's rows drawn early; when they end inside a block,
 * they are a block of their own, so the first frame draws no more rows than
 * that, and the blocks after them are `size` rows again.
 */
export function rowBlocks<T extends { id: string }>(
  rows: readonly T[],
  before: number,
  pinnedIds: ReadonlySet<string>,
  size: number = BLOCK_ROWS,
  aloneId: string | null = null,
  firstRows: number = FIRST_ROWS,
): RowBlock<T>[] {
  const blocks: RowBlock<T>[] = [];
  const add = (start: number, end: number, key: string) => {
    if (end <= start) return;
    const slice = rows.slice(start, end);
    blocks.push({
      start,
      key,
      rows: slice,
      pinned: slice.some((row) => pinnedIds.has(row.id)),
      early: before + start < firstRows,
    });
  };
  const alone = aloneId === null ? -1 : rows.findIndex((row) => row.id === aloneId);
  const earlyEnd = firstRows - before;
  for (let start = 0; start < rows.length; ) {
    const end = Math.min(start === 0 && earlyEnd > 0 && earlyEnd < size ? earlyEnd : start + size, rows.length);
    if (alone >= start && alone < end) {
      add(start, alone, String(start));
      add(alone, alone + 1, `alone:${aloneId}`);
      add(alone + 1, end, `${start}+`);
    } else {
      add(start, end, String(start));
    }
    start = end;
  }
  return blocks;
}

/** The height an undrawn block stands in with: its last measured height, or its rows at the typical row height. */
export function blockHeight(rowCount: number, measured: number | undefined, rowHeight: number): number {
  return measured ?? rowCount * rowHeight;
}
