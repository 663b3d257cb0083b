// What the sync status shows of a failure. An error text of a pass is a
// statement of what failed, a colon and the cause; the cause, when it comes
// from the transport, is libcurl's English or a service's whole answer body.
// The status keeps the statement and puts a short Swedish cause in place of
// such a text; the whole text goes to the application log.

export const CAUSE_NO_NETWORK = "ingen nätverksanslutning";
export const CAUSE_SIGNED_OUT = "du är utloggad";
const CAUSE_SERVICE = "tjänsten svarade med ett fel";
/** The statement put before a cause that came without one. */
export const SYNC_FAILED = "Synken gick inte fram";

/** Where a native failure's text begins, and the short cause it stands for. */
const CAUSES: readonly { pattern: RegExp; cause: (match: RegExpExecArray) => string }[] = [
  // No answer: the host could not be reached, or the answer broke off.
  { pattern: /\bnår inte |\bkan inte läsa svaret\b/, cause: () => CAUSE_NO_NETWORK },
  // An answer with a failing status, and its body.
  {
    pattern: /\b(?:Graph|Backend|Microsoft|Todoist|Uppladdningen|Hämtningen av .*?) svarade (\d{3})\b/,
    cause: (match) => `${CAUSE_SERVICE} (${match[1]})`,
  },
  { pattern: /\boväntat svar från /, cause: () => CAUSE_SERVICE },
  { pattern: /\bInte inloggad\.(?: \([^)]*\))?/, cause: () => CAUSE_SIGNED_OUT },
];

/**
 * The text the sync status shows for an error text of a pass: unchanged
 * when it names no transport failure; otherwise what stands before the
 * failure (the statement, or "Synken gick inte fram" when there is none)
 * and the short cause.
 */
export function shownSyncError(text: string): string {
  let first: { index: number; cause: string } | null = null;
  for (const { pattern, cause } of CAUSES) {
    const match = pattern.exec(text);
    if (match !== null && (first === null || match.index < first.index)) first = { index: match.index, cause: cause(match) };
  }
  if (first === null) return text;
  const statement = text.slice(0, first.index).replace(/[\s:]+$/, "");
  return `${statement === "" ? SYNC_FAILED : statement}: ${first.cause}`;
}
