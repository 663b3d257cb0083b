// Small text helpers of the page's Swedish wording.

import { isolate } from "../data/text/isolate";

/** "1 uppgift", "0 uppgifter", "3 uppgifter": the singular only for exactly one. */
export function pluralCount(n: number, singular: string, plural: string): string {
  return `${n} ${n === 1 ? singular : plural}`;
}

/** The count words alone, for texts that place the number themselves: "uppgift hade" / "uppgifter hade". */
export function countWords(n: number, singular: string, plural: string): string {
  return n === 1 ? singular : plural;
}

/** Names and typed values in user texts stand between « and », isolated (see isolate). */
export function quoted(text: string): string {
  return `«${isolate(text)}»`;
}

/**
 * How many characters of a name or title a row, chip or heading puts into the
 * page: more than the widest window shows on one line, far less than a title
 * pasted or imported whole can be.
 */
export const SHOWN_TEXT_LIMIT = 600;

/**
 * The part of `text` a one-line place draws: all of it up to the limit, else
 * its beginning and "…" (never half of a character written as two UTF-16
 * code units). The text itself stays whole where it is kept and edited; only
 * what the page lays out is cut, so that typing anywhere in a window never
 * waits on the engine's passes over a megabyte-long line drawn elsewhere.
 */
export function shownText(text: string, limit = SHOWN_TEXT_LIMIT): string {
  if (text.length <= limit) return text;
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return `${text.slice(0, end)}…`;
}
