// The head of the store: the page's one database handle, what the page has
// written through it, and the two forms of time that every row is stamped
// with.
//
// Each page (the main window and the quick-entry panel) holds its own handle,
// both on the same database on the native side. The first getDatabase() of a
// page loads "sqlite:vimra.db" (the native side runs the pending migrations
// then); every later call gets the same load, pending or settled. A failed
// load stays the page's handle: every database operation of the page fails
// with the same error until the page is loaded again. The page never closes
// the database and never sends BEGIN or COMMIT: a write of several statements
// goes to the database service as one batch, which runs it in a transaction
// (see writes.ts).

import { Database, type BatchStatement } from "../bridge/database";

export const DATABASE_NAME = "sqlite:vimra.db";

let handle: Promise<Database> | null = null;

/** The page's shared database handle. */
export function getDatabase(): Promise<Database> {
  handle ??= Database.load(DATABASE_NAME).then(noteWrites);
  return handle;
}

// ---------------------------------------------------------------------------
// What was written
// ---------------------------------------------------------------------------

// Every write of this page goes through its handle, so the page can tell
// whether a table may have changed since it last read it: the handle counts
// the writes it saw answered, per table written, and what the page cannot
// name (a statement of another shape, a write another window announced) is
// counted against every table. A write is counted once its answer is in, so
// whatever was read before the count moved is read again afterwards.

const writesTo = new Map<string, number>();
let writesToAll = 0;

// The table of an INSERT, UPDATE or DELETE (after a WITH clause it is not named).
const WRITTEN_TABLE = /^\s*(?:INSERT(?:\s+OR\s+\w+)?\s+INTO|UPDATE(?:\s+OR\s+\w+)?|DELETE\s+FROM)\s+(\w+)/i;

function countWrite(query: string): void {
  const table = WRITTEN_TABLE.exec(query)?.[1]?.toLowerCase();
  if (table === undefined) writesToAll += 1;
  else writesTo.set(table, (writesTo.get(table) ?? 0) + 1);
}

function noteWrites(db: Database): Database {
  const execute = db.execute.bind(db);
  const batch = db.batch.bind(db);
  db.execute = async (query: string, values?: readonly unknown[]) => {
    try {
      return await execute(query, values);
    } finally {
      countWrite(query);
    }
  };
  db.batch = async (statements: readonly BatchStatement[]) => {
    try {
      return await batch(statements);
    } finally {
      for (const { query } of statements) countWrite(query);
    }
  };
  return db;
}

/** Counts a write that may have touched any table: another window's, announced to this one. */
export function noteWriteElsewhere(): void {
  writesToAll += 1;
}

/**
 * A text that changes whenever one of `tables` may have been written since
 * it was last taken, by this page or (as far as it was told) another window.
 */
export function writeState(tables: readonly string[]): string {
  return [writesToAll, ...tables.map((table) => writesTo.get(table) ?? 0)].join(" ");
}

/** Runs one statement that returns rows on the page's database. */
export async function select<T>(query: string, params: readonly unknown[] = []): Promise<T[]> {
  const db = await getDatabase();
  return db.select<T>(query, params);
}

/**
 * The current moment in UTC as "YYYY-MM-DDTHH:MM:SSZ": the form of every
 * timestamp the page writes. Seconds are truncated, never rounded.
 */
export function nowIso(): string {
  return new Date().toISOString().replace(/\.\d{3}Z$/, "Z");
}

/** Today's date on the user's local calendar as "YYYY-MM-DD". */
export function todayLocal(): string {
  const now = new Date();
  const year = String(now.getFullYear()).padStart(4, "0");
  const month = String(now.getMonth() + 1).padStart(2, "0");
  const day = String(now.getDate()).padStart(2, "0");
  return `${year}-${month}-${day}`;
}
