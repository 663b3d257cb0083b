// How much of a name or title the page lays out where it shows one.
//
// A title can be as long as a paste, a CSV cell or another service makes it
// (a megabyte has been seen). Wherever the page shows a name or title (a row,
// a chip, a heading, a sentence) it draws only its beginning. Besides the
// layout of such a line, WebKit runs a text-boundary search backwards over
// the text that comes before the caret in the document on every edit in the
// text editor, so one megabyte-long line anywhere above a field made each key
// in it take a second. The text itself is kept and edited whole.

/**
 * How many characters of a name or title the page draws: more than the
 * widest window shows on one line.
 */
export const SHOWN_TEXT_LIMIT = 600;

/**
 * `text` up to the limit, else its beginning and "…" (never half of a
 * character written as two UTF-16 code units).
 */
export function shownText(text: string, limit = SHOWN_TEXT_LIMIT): string {
  if (text.length <= limit) return text;
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return `${text.slice(0, end)}…`;
}
