// In-memory transport for the page's unit tests. Commands are answered by the
// handlers given; events are delivered synchronously to this fake's listeners.

import type { ShellEvent } from "../bridge/shell";
import type { Transport } from "../bridge/transport";

export type CommandHandler = (args: Record<string, unknown> | undefined) => unknown;

export interface FakeTransport extends Transport {
  /** Every invoke, in order. */
  readonly calls: { cmd: string; args: Record<string, unknown> | undefined }[];
  /** Number of listeners currently registered for `event`. */
  listenerCount(event: string): number;
}

/**
 * A handler's return value resolves the invoke; whatever it throws (or a
 * rejected promise it returns) rejects it unchanged. Commands without a
 * handler reject with a text, as the native side does.
 */
export function createFakeTransport(
  label = "main",
  commands: Record<string, CommandHandler> = {},
): FakeTransport {
  const calls: FakeTransport["calls"] = [];
  const listeners = new Map<string, Set<(e: ShellEvent) => void>>();

  return {
    label,
    calls,
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const handler = commands[cmd];
      if (!handler) throw `unknown command: ${cmd}`;
      return handler(args);
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      // Wrapped so that registering the same function twice gives two entries.
      const entry = (e: ShellEvent) => handler(e);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    async emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) {
        handler({ event, payload });
      }
    },
  };
}
