// A name that the user, an outside service or a file gave, put into one of
// the program's own sentences, stands in a bidirectional isolate (FIRST
// STRONG ISOLATE … POP DIRECTIONAL ISOLATE). A name written right to left then
// keeps its own order, and a direction mark inside it that is never closed
// (such as U+202E, RIGHT-TO-LEFT OVERRIDE) ends with the name instead of
// turning the rest of the sentence around. Elements of the page do the same
// with <bdi>; this is for sentences that are plain text (reports, questions,
// error lines, notifications, tooltips).

import { shownText } from "./shownText";

const FSI = "\u2068";
const PDI = "\u2069";
const OPENS_ISOLATE = /[\u2066\u2067\u2068]/u;

/**
 * `name` between FSI and PDI. Isolates the name opens itself are closed
 * before the last mark, and a PDI in it that closes nothing is dropped, so
 * the name can neither end the isolate early nor leave one open after it.
 */
export function isolate(name: string): string {
  let depth = 0;
  let inner = "";
  for (const char of name) {
    if (OPENS_ISOLATE.test(char)) depth += 1;
    else if (char === PDI) {
      if (depth === 0) continue;
      depth -= 1;
    }
    inner += char;
  }
  return FSI + inner + PDI.repeat(depth) + PDI;
}

/** A name as one of the program's sentences shows it: its beginning (shownText), isolated. */
export function inSentence(name: string): string {
  return isolate(shownText(name));
}
