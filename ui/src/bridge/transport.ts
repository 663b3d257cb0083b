import type { ShellEvent } from "./shell";

/**
 * Whatever carries commands and events between the page and the native side.
 * In the program this is window.__SHELL__ itself (same shape); tests and other
 * hosts plug in their own through setTransport().
 */
export interface Transport {
  /** Window label, known before the first render. */
  readonly label: string;
  /**
   * Whether the window shows what lies behind the page's transparent parts
   * (a transparent window on a composited screen). Absent: as the window was
   * declared.
   */
  readonly transparent?: boolean;
  /** Resolves with the command's result; may reject with anything (the bridge turns it into text). */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Delivers events named `event` to `handler` until the returned function is called. */
  listen(event: string, handler: (e: ShellEvent) => void): () => void;
  /** Sends an event to every page of every window, this one included. */
  emit(event: string, payload?: unknown): Promise<void>;
}

export const OUTSIDE_VIMRA_ERROR =
  "Sidan körs utanför Vimra: ingen förbindelse med programmet.";

/** Used when there is no native side: commands fail with a readable text, events never arrive. */
export const detachedTransport: Transport = {
  label: "main",
  invoke: () => Promise.reject(OUTSIDE_VIMRA_ERROR),
  listen: () => () => {},
  emit: () => Promise.reject(OUTSIDE_VIMRA_ERROR),
};
