// The head of the store: the page's one database handle and the two forms of
// time that every row is stamped with.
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

import { Database } from "../bridge/database";

export const DATABASE_NAME = "sqlite:vimra.db";

let handle: Promise<Database> | null = null;

/** The page's shared database handle. */
export function getDatabase(): Promise<Database> {
  handle ??= Database.load(DATABASE_NAME);
  return handle;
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
