// The object the native side injects into every page at document start,
// before any page script runs. Only src/bridge reads it.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface ShellGlobal {
  /** Label of the window this page lives in: "main" or "quickentry". */
  readonly label: string;
  /** Whether the window shows what lies behind the page's transparent parts (a transparent window on a composited screen). */
  readonly transparent: boolean;
  /** Runs a native command. Rejects with the error text (a string), never an Error. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers a handler in this page's own registry; returns the unlisten function. */
  listen(event: string, handler: (e: ShellEvent) => void): () => void;
  /** Broadcasts to every page of every window, this one included. */
  emit(event: string, payload?: unknown): Promise<void>;
}

declare global {
  // Absent when the page is opened outside the program, e.g. in a plain browser.
  var __SHELL__: ShellGlobal | undefined;
}
