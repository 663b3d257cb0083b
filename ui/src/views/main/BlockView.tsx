// One block of a long list's rows (rowBlocks.ts): drawn while it is near the
// viewport or pinned, and otherwise one empty box of its height, its last
// measured height or its rows at the list's typical row height.

import { memo, useEffect, useRef, useState, type ReactNode } from "react";
import { blockHeight, NEAR_MARGIN_PX, type RowBlock } from "./rowBlocks";

/** A list's typical row height, as last measured in a drawn block; each kind of list keeps its own. */
export interface TypicalRow {
  height: number;
}

/** The nearest ancestor that scrolls: what "near the viewport" is measured against. */
function scrollRoot(element: Element): Element | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === "auto" || overflow === "scroll") return at;
  }
  return null;
}

interface BlockViewProps<T> {
  block: RowBlock<T>;
  row: (item: T, index: number) => ReactNode;
  /** Everything besides the rows that changes how they are drawn. */
  look: string;
  typical: TypicalRow;
  /** A row that does not have the typical height (an open card): a block holding one is not measured. */
  untypical?: string;
}

/** The same rows, drawn the same way: the block need not be drawn again. */
function sameBlock<T>(before: BlockViewProps<T>, after: BlockViewProps<T>): boolean {
  const a = before.block;
  const b = after.block;
  if (before.look !== after.look || a.start !== b.start || a.pinned !== b.pinned || a.early !== b.early) return false;
  if (a.rows.length !== b.rows.length) return false;
  for (let i = 0; i < a.rows.length; i++) if (a.rows[i] !== b.rows[i]) return false;
  return true;
}

function BlockViewOf<T>({ block, row, typical, untypical }: BlockViewProps<T>) {
  const box = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(block.early);
  const measured = useRef<number | undefined>(undefined);
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    if (typeof IntersectionObserver === "undefined") return void setNear(true);
    const observer = new IntersectionObserver(
      (entries) => {
        const last = entries[entries.length - 1];
        if (!last) return;
        if (!last.isIntersecting && last.boundingClientRect.height > 0) measured.current = last.boundingClientRect.height;
        setNear(last.isIntersecting);
      },
      { root: scrollRoot(element), rootMargin: `${NEAR_MARGIN_PX}px 0px` },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const drawn = near || block.pinned;
  // After the frame is painted, not in a layout effect: read inside the
  // render, the height made the engine lay out the whole window there, which
  // in a start's first render held the window back until that layout was
  // done. Only later drawings of undrawn blocks use it.
  useEffect(() => {
    const element = box.current;
    if (!drawn || !element || block.rows.length === 0 || (untypical && element.querySelector(untypical))) return;
    const height = element.offsetHeight / block.rows.length;
    if (height > 0) typical.height = height;
    // Measured once per drawing of the block.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drawn]);
  return (
    <div
      ref={box}
      className={drawn ? "row-block" : "row-block row-block-space"}
      style={drawn ? undefined : { height: `${blockHeight(block.rows.length, measured.current, typical.height)}px` }}
    >
      {drawn ? block.rows.map((item, i) => row(item, block.start + i)) : null}
    </div>
  );
}

export const BlockView = memo(BlockViewOf, sameBlock) as <T>(props: BlockViewProps<T>) => ReactNode;
