import { describe, expect, it } from "vitest";
import { blockHeight, FIRST_ROWS, rowBlocks, rowsToFill } from "./rowBlocks";

const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `r${i}` }));
const shape = (blocks: ReturnType<typeof rowBlocks<{ id: string }>>) =>
  blocks.map((b) => [b.start, b.rows.length, b.pinned, b.early]);

describe("rowBlocks", () => {
  it.each([
    ["an empty group has no block", 0, 0, [], 10, []],
    ["a short group is one early block", 3, 0, [], 10, [[0, 3, false, true]]],
    [
      "a long group: the last block holds the rest; only the list's first rows are early",
      25,
      FIRST_ROWS - 12,
      [],
      10,
      [
        [0, 10, false, true],
        [10, 10, false, true],
        [20, 5, false, false],
      ],
    ],
    [
      "a group far down the list has no early block",
      12,
      FIRST_ROWS,
      [],
      10,
      [
        [0, 10, false, false],
        [10, 2, false, false],
      ],
    ],
    [
      "the blocks of the selected, open or dragged rows are pinned, wherever they lie",
      30,
      1000,
      ["r0", "r29"],
      10,
      [
        [0, 10, true, false],
        [10, 10, false, false],
        [20, 10, true, false],
      ],
    ],
    ["a pinned id of another group pins nothing", 5, 1000, ["x"], 10, [[0, 5, false, false]]],
  ] as const)("%s", (_, count, before, pinned, size, want) => {
    const blocks = rowBlocks(rows(count), before, new Set(pinned), size);
    expect(shape(blocks)).toEqual(want);
    // Every row is in exactly one block, in order.
    expect(blocks.flatMap((b) => b.rows.map((r) => r.id))).toEqual(rows(count).map((r) => r.id));
  });
});

describe("the rows drawn before the viewport is known", () => {
  it.each([
    ["ending inside the first block: a block of their own, then whole blocks", 100, 0, 25, [[0, 25, true], [25, 40, false], [65, 35, false]]],
    ["ending inside a later group's first block: cut there", 60, 10, 25, [[0, 15, true], [15, 40, false], [55, 5, false]]],
    ["as many as a block or more: whole blocks", 100, 0, 50, [[0, 40, true], [40, 40, true], [80, 20, false]]],
    ["a group below them: whole blocks, none early", 50, 30, 25, [[0, 40, false], [40, 10, false]]],
  ] as const)("%s", (_, count, before, first, want) => {
    const blocks = rowBlocks(rows(count), before, new Set(), 40, null, first);
    expect(blocks.map((b) => [b.start, b.rows.length, b.early])).toEqual(want);
    expect(blocks.flatMap((b) => b.rows.map((r) => r.id))).toEqual(rows(count).map((r) => r.id));
  });

  it("the open card's row stands alone within them too", () => {
    const blocks = rowBlocks(rows(100), 0, new Set(["r10"]), 40, "r10", 25);
    expect(blocks.map((b) => [b.key, b.start, b.rows.length, b.early])).toEqual([
      ["0", 0, 10, true],
      ["alone:r10", 10, 1, true],
      ["0+", 11, 14, true],
      ["25", 25, 40, false],
      ["65", 65, 35, false],
    ]);
  });

  it.each([
    ["a window 780 pixels high at 32 a row", 780, 32, 26],
    ["no height known yet: the fixed number", 0, 32, FIRST_ROWS],
  ] as const)("%s", (_, height, row, want) => {
    expect(rowsToFill(height, row)).toBe(want);
  });
});

describe("the row standing alone", () => {
  it("keeps its block's key as rows come and go above it, across block boundaries", () => {
    const list = rows(30);
    const keyOf = (items: { id: string }[]) => {
      const blocks = rowBlocks(items, 0, new Set(["r9"]), 10, "r9");
      expect(blocks.flatMap((b) => b.rows.map((r) => r.id))).toEqual(items.map((r) => r.id));
      const block = blocks.find((b) => b.rows.some((r) => r.id === "r9"));
      expect(block?.rows.map((r) => r.id)).toEqual(["r9"]);
      expect(block?.pinned).toBe(true);
      expect(new Set(blocks.map((b) => b.key)).size).toBe(blocks.length);
      return block?.key;
    };
    const first = keyOf(list);
    // Without standing alone, r9 would move from the block at 0 to the one at 10.
    expect(keyOf([{ id: "n1" }, { id: "n2" }, ...list])).toBe(first);
    expect(keyOf(list.slice(5))).toBe(first);
  });
});

describe("blockHeight", () => {
  it.each([
    ["a block never drawn stands in with its rows at the typical height", 40, undefined, 32, 1280],
    ["a block drawn before keeps its measured height", 40, 1500, 32, 1500],
  ] as const)("%s", (_, count, measured, row, want) => {
    expect(blockHeight(count, measured, row)).toBe(want);
  });
});
