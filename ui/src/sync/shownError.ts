// What failed in a request of the sync, and what the sync status shows of it.
//
// A request that fails carries its cause from where it failed: the answer's
// status, no answer at all, or an answer that could not be read. The native
// side words such a failure as one text whose head names it ("når inte …",
// "Graph svarade 500 …", "oväntat svar från …"); the page reads that head
// once, where the request fails (serviceRequests.ts), and from then on the
// failure is a `ServiceFailure` that carries its cause. A check of the page's
// own on an answer of the wrong shape makes one too.
//
// The passes word their errors as texts: what failed (often a name: a task's
// title, a file's name), a colon, and the failure's own text, which may hold
// libcurl's English or an excerpt of the service's answer. Those texts go to
// the log whole. The status shows what failed and the short Swedish cause in
// place of the failure's text; it never looks for a cause inside the text,
// where a title such as "Varför når inte mejlen fram" would pass for one.
// It knows the failure's text because every failure with a cause is kept
// here, by its text, for a while.

import { isolate } from "../data/text/isolate";
import { shownText } from "../data/text/shownText";

export type FailureCause =
  /** No answer: the host could not be reached, or the answer broke off. */
  | { kind: "nätverk" }
  /** Microsoft's sign-in could not be reached: no network, or something else (a proxy, a network's login page) answered in its place. */
  | { kind: "microsoft" }
  /** The service answered with a failing status. */
  | { kind: "status"; status: number }
  /** The service answered, but not with anything that could be read. */
  | { kind: "oläsbart" }
  /** There is no sign-in to send the request under. */
  | { kind: "utloggad" };

export const CAUSE_NO_NETWORK = "ingen nätverksanslutning";
export const CAUSE_NO_MICROSOFT = "når inte Microsoft";
export const CAUSE_SIGNED_OUT = "du är utloggad";
export const CAUSE_SERVICE = "tjänsten svarade med ett fel";
export const CAUSE_UNREADABLE = "tjänsten gav ett svar som inte gick att läsa";
/** The statement put before a cause that came without one. */
export const SYNC_FAILED = "Synken gick inte fram";
/** How much of what failed (a title, a file's name) the status shows before the cause. */
export const SHOWN_STATEMENT_LIMIT = 200;

/** The short Swedish cause the status shows. */
export function causeText(cause: FailureCause): string {
  switch (cause.kind) {
    case "nätverk":
      return CAUSE_NO_NETWORK;
    case "microsoft":
      return CAUSE_NO_MICROSOFT;
    case "status":
      return `${CAUSE_SERVICE} (${cause.status})`;
    case "oläsbart":
      return CAUSE_UNREADABLE;
    case "utloggad":
      return CAUSE_SIGNED_OUT;
  }
}

// The heads with which the native side begins the failure of a request.
const NATIVE_HEADS: readonly { head: RegExp; cause: (match: RegExpExecArray) => FailureCause }[] = [
  { head: /^når inte Microsoft: /, cause: () => ({ kind: "microsoft" }) },
  { head: /^(?:når inte |kan inte läsa svaret: )/, cause: () => ({ kind: "nätverk" }) },
  {
    head: /^(?:Graph|Backend|Microsoft|Todoist|Uppladdningen|Hämtningen av [^\n]*?) svarade (\d{3})(?!\d)/,
    cause: (match) => ({ kind: "status", status: Number(match[1]) }),
  },
  { head: /^oväntat svar från /, cause: () => ({ kind: "oläsbart" }) },
  { head: /^Inte inloggad\./, cause: () => ({ kind: "utloggad" }) },
];

/** The cause a native command's failure text names at its head, or null when it names none. */
export function nativeCause(text: string): FailureCause | null {
  for (const { head, cause } of NATIVE_HEADS) {
    const match = head.exec(text);
    if (match !== null) return cause(match);
  }
  return null;
}

/** Failures with a cause, by their text, newest last; a pass's errors are read while they are here. */
const known = new Map<string, FailureCause>();
const MOST_KNOWN = 256;

function remember(text: string, cause: FailureCause): void {
  known.delete(text);
  known.set(text, cause);
  if (known.size > MOST_KNOWN) known.delete(known.keys().next().value as string);
}

/** A failed request of the sync: the text as it came (for the log), and its cause. */
export class ServiceFailure extends Error {
  readonly failure: FailureCause;

  constructor(text: string, failure: FailureCause) {
    super(text);
    this.name = "ServiceFailure";
    this.failure = failure;
    remember(text, failure);
  }

  /** The text itself, as every other failure of the page reads. */
  override toString(): string {
    return this.message;
  }
}

/** A native command's failure: a ServiceFailure when its head names a cause, else the text itself. */
export function fromNative(text: string): ServiceFailure | string {
  const cause = nativeCause(text);
  return cause === null ? text : new ServiceFailure(text, cause);
}

/** An answer of the wrong shape, said in `text`. */
export function unreadableAnswer(text: string): ServiceFailure {
  return new ServiceFailure(text, { kind: "oläsbart" });
}

/** The cause a failure carries, or null. */
export function causeOf(failure: unknown): FailureCause | null {
  return failure instanceof ServiceFailure ? failure.failure : null;
}

/**
 * The text the sync status shows for an error text of a pass. When the text
 * is a failure with a cause, or ends in one after a colon (what failed,
 * then the failure), the status shows what failed, isolated and cut, or
 * "Synken gick inte fram" when nothing stands before it, and the short
 * cause. Any other text is the pass's own and is shown as it is.
 */
export function shownSyncError(text: string): string {
  const own = known.get(text);
  if (own !== undefined) return `${SYNC_FAILED}: ${causeText(own)}`;
  let found: { statement: string; cause: FailureCause } | null = null;
  for (const [failure, cause] of known) {
    const tail = `: ${failure}`;
    if (!text.endsWith(tail) || (found !== null && text.length - tail.length >= found.statement.length)) continue;
    found = { statement: text.slice(0, text.length - tail.length), cause };
  }
  if (found === null) return text;
  const statement = found.statement.trim() === "" ? SYNC_FAILED : isolate(shownText(found.statement, SHOWN_STATEMENT_LIMIT));
  return `${statement}: ${causeText(found.cause)}`;
}
