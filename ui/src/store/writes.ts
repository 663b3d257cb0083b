// How the store writes: every write of a page is one batch of statements that
// the database service runs in one transaction, and the writes of a page run
// one after the other, in the order they were asked for.
//
// A write first reads what it needs (the stored row, the field clocks, the
// device id, the key after the last row), then adds its statements to a
// Batch: the row's own INSERT or UPDATE together with its change records and
// clock rows. Nothing reaches the database before the batch is committed, and
// the batch lands whole or not at all, so a stored value never lacks its
// change record, whatever stops the program.
//
// Because a write reads before it writes, two writes of one page must not
// overlap: the second would decide from the row as it was before the first.
// `write` therefore queues: a write starts only when every write this page
// asked for before it has settled (failed ones included). Writers compose by
// passing their Batch on to the `…In` forms of other writers, never by calling
// the queued forms of each other, which would wait for themselves.
//
// Reads inside a write see the database as it was before the batch: a writer
// that builds on its own earlier statement passes the value on instead of
// reading it back (the Batch remembers the clocks and created records it
// holds for the change log).

import type { Database, ExecuteResult } from "../bridge/database";
import type { ClockRecord } from "../data/types";
import { getDatabase } from "./db";

export interface Statement {
  query: string;
  values: unknown[];
}

/** The statements of one write, with what the change log needs to know of them before they run. */
export class Batch {
  readonly statements: Statement[] = [];
  /** Clock rows this batch writes, by entity type, id and field. */
  readonly clocks = new Map<string, ClockRecord>();
  /** Entities ("type\u0000id") whose created record this batch queues. */
  readonly created = new Set<string>();
  /** Work that needs the batch committed first (files, other services); run in order, after the commit. */
  readonly afterCommit: (() => Promise<void>)[] = [];

  /** `db` is the handle to commit on; the page's own when none is given. */
  constructor(private readonly db?: Database) {}

  add(query: string, values: readonly unknown[] = []): void {
    this.statements.push({ query, values: [...values] });
  }

  get size(): number {
    return this.statements.length;
  }

  /** Sends the statements as one transaction; an empty batch sends nothing. */
  async commit(): Promise<ExecuteResult[]> {
    if (this.statements.length === 0) return [];
    const db = this.db ?? (await getDatabase());
    return db.batch(this.statements);
  }
}

/** The key of an entity in a Batch's bookkeeping. */
export function entityKey(entityType: string, id: string, field?: string): string {
  return field === undefined ? `${entityType}\u0000${id}` : `${entityType}\u0000${id}\u0000${field}`;
}

let tail: Promise<unknown> = Promise.resolve();

/** Runs `work` once every write this page queued before it has settled. */
export function queued<T>(work: () => Promise<T>): Promise<T> {
  const result = tail.then(work, work);
  tail = result.catch(() => undefined);
  return result;
}

/**
 * One write of the store: `build` reads what it needs and fills the batch,
 * the batch is committed as one transaction, then the batch's after-commit
 * work runs. Queued behind the page's earlier writes. Resolves with what
 * `build` returned, once the after-commit work is done.
 *
 * The after-commit work runs once the write has left the queue: it may wait
 * for something (the attachment files' lock) whose holder waits for a write
 * of its own, and must not keep that write from running.
 */
export async function write<T>(build: (batch: Batch) => Promise<T>): Promise<T> {
  const { result, after } = await queued(async () => {
    const batch = new Batch();
    const result = await build(batch);
    await batch.commit();
    return { result, after: batch.afterCommit };
  });
  for (const work of after) await work();
  return result;
}

/** Ids per statement when a write names its rows, well inside SQLite's parameter limit. */
const ID_CHUNK = 500;

/**
 * Adds one statement per chunk of `ids`: `statement` gets the chunk's
 * placeholders as a list text ("$3, $4, …"), numbered after `values`, which
 * come first in every statement's values.
 */
export function addForIds(
  batch: Batch,
  ids: readonly string[],
  values: readonly unknown[],
  statement: (list: string) => string,
): void {
  for (let start = 0; start < ids.length; start += ID_CHUNK) {
    const chunk = ids.slice(start, start + ID_CHUNK);
    const list = chunk.map((_, i) => `$${values.length + i + 1}`).join(", ");
    batch.add(statement(list), [...values, ...chunk]);
  }
}
