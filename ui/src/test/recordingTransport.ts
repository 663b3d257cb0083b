// A transport that passes every call on to another one (the bridge host, as a
// rule) and keeps a record of them, with chosen commands answered here
// instead: the shell's start switches, or a failure put into one statement.
// The store's reads that travel together (sql:selects) are seen here one by
// one, each as the sql:select it stands for (`readsOneByOne`).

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

type Invoke = Transport["invoke"];

/**
 * `invoke` with each read of a list of reads (sql:selects) sent through
 * `next` as a select of its own, and their answers put together as the list's
 * answer (a failed select as that read's error); every other call goes to
 * `next` as it is. For tests that hold, fail or count single reads.
 */
export function readsOneByOne(next: Invoke): Invoke {
  return async (cmd, args) => {
    if (cmd !== "sql:selects") return next(cmd, args);
    const statements = (args?.statements ?? []) as { query: string; values?: unknown[] }[];
    return Promise.all(
      statements.map(({ query, values }) =>
        next("sql:select", { db: args?.db, query, values: values ?? [] }).then(
          (rows) => ({ rows }),
          (reason: unknown) => ({ error: typeof reason === "string" ? reason : String(reason) }),
        ),
      ),
    );
  };
}

export function recordingTransport(inner: Transport, overrides: Record<string, Override> = {}): RecordingTransport {
  const calls: RecordingTransport["calls"] = [];
  const listening = new Set<() => void>();
  return {
    label: inner.label,
    calls,
    commands: () => calls.map((c) => c.cmd).filter((cmd) => !cmd.startsWith("sql:")),
    invoke: readsOneByOne(async (cmd, args) => {
      calls.push({ cmd, args });
      const override = overrides[cmd];
      if (override) {
        const answer = override(args);
        if (answer !== PASS) return answer;
      }
      return inner.invoke(cmd, args);
    }),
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
