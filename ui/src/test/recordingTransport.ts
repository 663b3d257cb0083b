// A transport that passes every call on to another one (the bridge host, as a
// rule) and keeps a record of them, with chosen commands answered here
// instead: the shell's start switches, or a failure put into one statement.

import type { Transport } from "../bridge/transport";

export type Override = (args: Record<string, unknown> | undefined) => unknown;

export interface RecordingTransport extends Transport {
  readonly calls: { cmd: string; args: Record<string, unknown> | undefined }[];
  /** Names of the commands called, in order, without the database's own. */
  commands(): string[];
  /** The page goes away: it hears no more events. */
  close(): void;
}

/**
 * `overrides` answer their commands here (a thrown value rejects the call);
 * an override that returns `PASS` lets the call through after all.
 */
export const PASS = Symbol("pass");

export function recordingTransport(inner: Transport, overrides: Record<string, Override> = {}): RecordingTransport {
  const calls: RecordingTransport["calls"] = [];
  const listening = new Set<() => void>();
  return {
    label: inner.label,
    calls,
    commands: () => calls.map((c) => c.cmd).filter((cmd) => !cmd.startsWith("sql:")),
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const override = overrides[cmd];
      if (override) {
        const answer = override(args);
        if (answer !== PASS) return answer;
      }
      return inner.invoke(cmd, args);
    },
    listen(event, handler) {
      const stop = inner.listen(event, handler);
      listening.add(stop);
      return () => {
        listening.delete(stop);
        stop();
      };
    },
    close() {
      for (const stop of [...listening]) stop();
      listening.clear();
    },
    // Recorded as the host protocol names it, so that the order of calls and
    // announcements can be read in one list.
    emit: (event, payload) => {
      calls.push({ cmd: "event:emit", args: { event, payload: payload ?? null } });
      return inner.emit(event, payload);
    },
  };
}
