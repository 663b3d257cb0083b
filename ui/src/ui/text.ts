// Small text helpers of the page's Swedish wording.

import { inSentence } from "../data/text/isolate";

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
  return `«${inSentence(text)}»`;
}

export { SHOWN_TEXT_LIMIT, shownText } from "../data/text/shownText";
