// The one road of the sync's requests to Microsoft Graph, the drives and the
// backend service: the native commands, each tied to the sign-in of the pass
// that makes it.
//
// A pass checks the sign-in when it starts (auth_status names it, as the
// text "inloggning") and, while it holds the sync lock, every request made
// here carries that name. The native side refuses such a request, before
// anything is sent, once another sign-in or a sign-out has come since; so a
// pass that outlives its sign-in never sends into one account's data with
// another account's tokens, nor fetches the other's data into these.
//
// Outside a pass nothing is tied: the comment thread, opening an attachment
// and the like are single steps of the user's own, made from the window of
// whoever is signed in at that moment, and go out under that sign-in. Only
// one pass runs at a time, so one tie is all there is; a step the user takes
// while a pass runs carries the pass's tie, and is refused only when the
// sign-in changed under that pass.
//
// A request that fails fails with a `ServiceFailure` that carries its cause
// (see shownError.ts) whenever the native text names one.

import { invoke } from "../bridge";
import { fromNative } from "./shownError";

let tie: string | null = null;

/** Ties the requests made from now on to the sign-in named `signIn`; null unties them. */
export function tieRequests(signIn: string | null): void {
  tie = signIn;
}

/** A native Graph, drive or backend command, carrying the running pass's sign-in. */
export async function serviceRequest<T = unknown>(command: string, args: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(command, tie === null ? args : { ...args, inloggning: tie });
  } catch (text) {
    // invoke rejects with the native side's text.
    throw fromNative(text as string);
  }
}
