import { describe, expect, it } from "vitest";
import { blockHeight, FIRST_ROWS, rowBlocks } from "./rowBlocks";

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
