// Sort keys: the text fractional-index keys in every `sort_index` column, how
// they are made between two neighbours or after the last row of a list, and
// which rows make up the list a new row is appended to.
//
// A key is a head letter, the digits of an integer part whose length the head
// fixes ("a" 2, "b" 3, … "z" 27; "Z" 2, "Y" 3, … "A" 27, upper-case heads for
// the negative integers), then a fraction that never ends in "0". Digits come
// from the 62-character alphabet below, whose character codes rise through the
// alphabet, so plain string comparison (the page's and SQLite's default
// collation alike) orders keys as numbers: Zz < a0 < a1 < az < b00.
//
// Generation is left to the fractional-indexing package, whose default
// alphabet, heads, midpoint and error texts are ours exactly; this module
// validates first, so a key the package cannot read (empty, or with characters
// outside the alphabet) fails with our own error texts instead of
// misbehaving. Keys are never renumbered: a move rewrites only the moved row.

import { generateKeyBetween } from "fractional-indexing";

export type SortKey = string;

export const SORT_KEY_DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/** The key of the first row of an empty list. */
export const FIRST_SORT_KEY: SortKey = "a0";

/** The smallest integer part; not a key by itself. */
const SMALLEST_INTEGER = "A" + "0".repeat(26);

const DIGIT_RUN = /^[0-9A-Za-z]*$/;

/** Length of the integer part (head included) that a head announces. */
function integerLength(head: string): number {
  if (head >= "a" && head <= "z" && head.length === 1) return head.charCodeAt(0) - 0x61 + 2;
  if (head >= "A" && head <= "Z" && head.length === 1) return 0x5a - head.charCodeAt(0) + 2;
  throw new Error("invalid order key head: " + head);
}

/**
 * Throws unless `key` is a sort key: the head must be a letter ("invalid order
 * key head: " + head); the key must hold the whole integer part, must not be
 * the smallest integer part alone, must not end its fraction in "0" and must
 * use only the alphabet's digits ("invalid order key: " + key otherwise).
 */
export function validateSortKey(key: string): void {
  const length = integerLength(key.charAt(0));
  if (
    key.length < length ||
    key === SMALLEST_INTEGER ||
    (key.length > length && key.endsWith("0")) ||
    !DIGIT_RUN.test(key)
  ) {
    throw new Error("invalid order key: " + key);
  }
}

export function isValidSortKey(key: unknown): key is SortKey {
  if (typeof key !== "string") return false;
  try {
    validateSortKey(key);
    return true;
  } catch {
    return false;
  }
}

/**
 * A key strictly between `lower` and `upper`; null leaves that side open.
 * Neighbours given in descending order are exchanged, not refused. Throws on
 * equal keys (the two fractions joined by " >= ") and on invalid keys.
 */
export function keyBetween(lower: SortKey | null, upper: SortKey | null): SortKey {
  if (lower !== null) validateSortKey(lower);
  if (upper !== null) validateSortKey(upper);
  return generateKeyBetween(lower, upper);
}

/** A key after `key`; "a0" when there is none. */
export function keyAfter(key: SortKey | null): SortKey {
  return keyBetween(key, null);
}

/**
 * The key of a row appended to a list whose rows carry `keys` (in any order;
 * missing keys are null). Keys that fail validation, such as one received from
 * another device, are passed over, so a single bad key never blocks every new
 * row of its list; with no valid key the result is "a0".
 */
export function keyAfterLastOf(keys: Iterable<string | null | undefined>): SortKey {
  let greatest: SortKey | null = null;
  for (const key of keys) {
    if (typeof key !== "string" || (greatest !== null && key <= greatest)) continue;
    if (isValidSortKey(key)) greatest = key;
  }
  return keyAfter(greatest);
}

/**
 * `count` keys in ascending order, each after the one before, the first after
 * `key` (as a batch of checklist items from Planner receives them).
 */
export function keysAfter(key: SortKey | null, count: number): SortKey[] {
  const keys: SortKey[] = [];
  let last = key;
  for (let i = 0; i < count; i++) {
    last = keyAfter(last);
    keys.push(last);
  }
  return keys;
}

/** The order of every list: `sort_index` ascending, ties broken by `id`. */
export function compareBySortKey(
  a: { sort_index: string; id: string },
  b: { sort_index: string; id: string },
): number {
  if (a.sort_index !== b.sort_index) return a.sort_index < b.sort_index ? -1 : 1;
  if (a.id !== b.id) return a.id < b.id ? -1 : 1;
  return 0;
}

/** The tables whose rows carry a sort key. */
export type SortedTable =
  | "areas"
  | "projects"
  | "headings"
  | "tasks"
  | "checklist_items"
  | "tags"
  | "filters"
  | "attachments";

/**
 * The list a new row is appended to: the live rows of its table that share
 * these columns' values with it (null matching null), so a task without
 * project goes after every live task without project, whatever its heading.
 * Tasks from captures, Planner and flagged mails have no project and so share
 * the list of the user's tasks without project.
 */
export const APPEND_SCOPES: Readonly<Record<SortedTable, readonly string[]>> = {
  areas: [],
  projects: [],
  headings: ["project_id"],
  tasks: ["project_id"],
  checklist_items: ["task_id"],
  tags: [],
  filters: [],
  attachments: ["attachable_type", "attachable_id"],
};

/** Whether `row` is a live row of the list that `newRow` is appended to. */
export function inAppendScope(
  table: SortedTable,
  row: Record<string, unknown>,
  newRow: Record<string, unknown>,
): boolean {
  if (row["deleted_at"] != null) return false;
  return APPEND_SCOPES[table].every((column) => (row[column] ?? null) === (newRow[column] ?? null));
}
