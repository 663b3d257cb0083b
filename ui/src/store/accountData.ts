// Whether this database holds data that belong to the account it was synced
// with: any row of a synced table, a queued change, a field clock or a pull
// cursor. A database that holds none (a new one, or one just rebuilt) may
// be taken over by whichever account signs in.

import { ENTITY_TABLES } from "./changeLog";
import { select } from "./db";

export async function holdsSyncedData(): Promise<boolean> {
  // The table names come from the fixed entity map, never from outside.
  const tables = [...new Set(Object.values(ENTITY_TABLES)), "change_queue", "field_clock"];
  const checks = tables.map((table) => `EXISTS (SELECT 1 FROM ${table})`);
  checks.push("EXISTS (SELECT 1 FROM settings WHERE key = 'sync.cursor' AND value NOT IN ('', '0'))");
  const found = await select<{ held: number }>(`SELECT (${checks.join(" OR ")}) AS held`);
  return Number(found[0]?.held ?? 0) === 1;
}
