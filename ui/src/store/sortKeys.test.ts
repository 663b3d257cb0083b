// Sort keys: the generated keys and the error texts, appending past invalid
// stored keys, the list order, and a property run over random valid keys.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  compareBySortKey,
  inAppendScope,
  isValidSortKey,
  keyAfter,
  keyAfterLastOf,
  keyBetween,
  keysAfter,
  SORT_KEY_DIGITS,
} from "./sortKeys";

const SMALLEST = "A" + "0".repeat(26);
const LARGEST = "z" + "z".repeat(26);

describe("keyBetween", () => {
  it.each([
    [null, null, "a0"],
    ["a0", null, "a1"],
    ["az", null, "b00"],
    ["b0z", null, "b10"],
    ["bzz", null, "c000"],
    ["Zz", null, "a0"],
    ["Yzz", null, "Z0"],
    [null, "a0", "Zz"],
    [null, "Z0", "Yzz"],
    [null, "b00", "az"],
    [null, "a0V", "a0"],
    [null, SMALLEST + "1", SMALLEST + "0V"],
    ["a0", "a1", "a0V"],
    ["a0", "a0V", "a0G"],
    ["a0V", "a1", "a0l"],
    ["a09", "a1", "a0a"],
    ["a0z", "a1", "a0zV"],
    ["a0", "b00", "a1"],
    ["az", "b00", "azV"],
    ["a1", "a0", "a0V"],
    [LARGEST, null, LARGEST + "V"],
  ])("%s .. %s gives %s", (lower, upper, key) => {
    expect(keyBetween(lower, upper)).toBe(key);
  });

  it.each([
    ["", null, "invalid order key head: "],
    ["0a", null, "invalid order key head: 0"],
    [null, "-a0", "invalid order key head: -"],
    ["b0", null, "invalid order key: b0"],
    ["a00", null, "invalid order key: a00"],
    [SMALLEST, null, "invalid order key: " + SMALLEST],
    ["a0", "a0-", "invalid order key: a0-"],
    ["a0", "a0", " >= "],
    ["a0V", "a0V", "V >= V"],
  ])("%s .. %s fails with %j", (lower, upper, error) => {
    expect(() => keyBetween(lower, upper)).toThrow(new Error(error));
  });

  it("keyAfter of none is the first key", () => {
    expect(keyAfter(null)).toBe("a0");
  });
});

describe("appending", () => {
  it.each([
    [[], "a0"],
    [[null, undefined], "a0"],
    [["a0", "a1"], "a2"],
    [["a5", "b00", null, "a9"], "b01"],
    // keys from another device that fail validation are passed over
    [["a1", "a00", "zz", "ö", "a0-"], "a2"],
    [["a00"], "a0"],
  ])("after %j comes %s", (keys, key) => {
    expect(keyAfterLastOf(keys)).toBe(key);
  });

  it("a batch gets ascending keys, each after the one before", () => {
    expect(keysAfter("az", 3)).toEqual(["b00", "b01", "b02"]);
    expect(keysAfter(null, 2)).toEqual(["a0", "a1"]);
  });

  it("the list a new row joins", () => {
    const taskWithoutProject = { project_id: null, heading_id: "h1", deleted_at: null };
    expect(inAppendScope("tasks", taskWithoutProject, { project_id: null })).toBe(true);
    expect(inAppendScope("tasks", taskWithoutProject, { project_id: "p1" })).toBe(false);
    expect(inAppendScope("tasks", { ...taskWithoutProject, deleted_at: "2026-08-13T10:00:00Z" }, {})).toBe(false);
    expect(inAppendScope("areas", { id: "a" }, {})).toBe(true);
    const attachment = { attachable_type: "task", attachable_id: "t1" };
    expect(inAppendScope("attachments", attachment, { attachable_type: "comment", attachable_id: "t1" })).toBe(false);
  });
});

it("lists order by key, ties by id", () => {
  const rows = [
    { id: "b", sort_index: "a1" },
    { id: "c", sort_index: "Zz" },
    { id: "a", sort_index: "a1" },
    { id: "d", sort_index: "a0V" },
  ];
  expect(rows.sort(compareBySortKey).map((row) => row.id)).toEqual(["c", "d", "a", "b"]);
});

describe("between any two valid keys", () => {
  const heads = [..."ABCXYZabcxyz"];
  const digit = fc.constantFrom(...SORT_KEY_DIGITS);
  const integerPart = fc.constantFrom(...heads).chain((head) => {
    const digits = head >= "a" ? head.charCodeAt(0) - 0x61 + 1 : 0x5a - head.charCodeAt(0) + 1;
    return fc.string({ unit: digit, minLength: digits, maxLength: digits }).map((rest) => head + rest);
  });
  const fraction = fc.string({ unit: digit, maxLength: 6 }).map((text) => text.replace(/0+$/, ""));
  const key = fc.tuple(integerPart, fraction).map(([integer, rest]) => integer + rest);
  const sameInteger = fc
    .tuple(integerPart, fraction, fraction)
    .map(([integer, a, b]) => [integer + a, integer + b] as const);
  const pair = fc
    .oneof(fc.tuple(key, key), sameInteger)
    .filter(([a, b]) => a !== b && isValidSortKey(a) && isValidSortKey(b));

  it("a generated key validates and sorts strictly between them", () => {
    fc.assert(
      fc.property(pair, ([a, b]) => {
        const [lower, upper] = a < b ? [a, b] : [b, a];
        const between = keyBetween(a, b);
        const before = keyBetween(null, lower);
        const after = keyAfter(upper);
        expect([before, between, after].every(isValidSortKey)).toBe(true);
        expect(lower < between && between < upper).toBe(true);
        expect(before < lower && upper < after).toBe(true);
        expect(keyAfterLastOf([a, b])).toBe(after);
      }),
      { numRuns: 2000 },
    );
  });
});
