// The page's only way to talk to the native side. Everything else in the page
// imports from here and never touches window.__SHELL__ directly.

import type { ShellEvent } from "./shell";
import { detachedTransport, OUTSIDE_VIMRA_ERROR, type Transport } from "./transport";

export type { ShellEvent, ShellGlobal } from "./shell";
export { OUTSIDE_VIMRA_ERROR, type Transport };

const DEFAULT_LABEL = "main";
const UNKNOWN_ERROR = "Okänt fel.";

let override: Transport | null = null;

/**
 * Replaces the transport (a test host, a fake in unit tests); null goes back
 * to window.__SHELL__, or to the detached transport when that is missing.
 */
export function setTransport(transport: Transport | null): void {
  override = transport;
}

// Looked up on every call rather than cached, so a transport set later (or a
// shell object stubbed in a test) takes effect at once.
function transport(): Transport {
  return override ?? globalThis.__SHELL__ ?? detachedTransport;
}

/** Label of the window this page runs in; "main" outside the program. */
export function currentWindowLabel(): string {
  const label = transport().label;
  return typeof label === "string" && label !== "" ? label : DEFAULT_LABEL;
}

/**
 * False when the window cannot show through (a screen without a compositor
 * draws transparent parts black); true otherwise, and outside the program.
 */
export function windowSeeThrough(): boolean {
  return transport().transparent !== false;
}

/**
 * Runs a native command. Rejects with a string, whatever the transport
 * rejected with, so callers can show the reason as it is.
 */
export async function invoke<T = unknown>(
  cmd: string,
  args?: Record<string, unknown>,
): Promise<T> {
  try {
    return (await transport().invoke(cmd, args)) as T;
  } catch (reason) {
    throw toErrorText(reason);
  }
}

/**
 * Calls `handler` for each event named `event` until the returned function is
 * called. Registration is synchronous (the registry is local to the page), so
 * the unlisten function fits straight into an effect's cleanup. Calling it
 * more than once is harmless. A handler that throws is logged and does not
 * keep the event from other handlers.
 */
export function listen<T = unknown>(
  event: string,
  handler: (e: ShellEvent<T>) => void,
): () => void {
  let active = true;
  const unlisten = transport().listen(event, (e) => {
    if (!active) return;
    try {
      handler(e as ShellEvent<T>);
    } catch (err) {
      console.error(`Handler for "${event}" failed:`, err);
    }
  });
  return () => {
    if (!active) return;
    active = false;
    unlisten();
  };
}

/** Broadcasts an event to every page of every window, this one included. Rejects with a string. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  try {
    await transport().emit(event, payload);
  } catch (reason) {
    throw toErrorText(reason);
  }
}

/** Turns any rejection reason into the text shown to the user. */
export function toErrorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason == null) return UNKNOWN_ERROR;
  if (typeof reason === "object" && "message" in reason) {
    const { message } = reason as { message: unknown };
    if (typeof message === "string" && message !== "") return message;
  }
  if (typeof reason === "object") {
    try {
      const json = JSON.stringify(reason);
      if (json !== undefined && json !== "{}") return json;
    } catch {
      // Circular or otherwise unserialisable: fall through.
    }
  }
  const text = String(reason);
  return text === "" || text === "[object Object]" ? UNKNOWN_ERROR : text;
}
