// The stored side of sort keys: reading a row's key, and the key of a new row
// appended after the live rows of its list.
//
// Tables and scope columns come from the fixed lists of sortKeys.ts, checked
// before they are composed into a statement; every value is bound.

import { getDatabase } from "./db";
import { APPEND_SCOPES, isValidSortKey, keyAfterLastOf, type SortKey, type SortedTable } from "./sortKeys";

// The greatest keys are read first; only when none of them is valid is the
// whole list read, so that a stored key that fails validation is passed over.
const GREATEST_FIRST = 32;

function checkedTable(table: string): SortedTable {
  if (!Object.hasOwn(APPEND_SCOPES, table)) throw new Error(`Tabellen har ingen ordning: ${table}`);
  return table as SortedTable;
}

/** The row's key, live or deleted; null when the id is null or names no row. */
export async function sortKeyOf(table: SortedTable, id: string | null): Promise<SortKey | null> {
  if (id === null) return null;
  const db = await getDatabase();
  const rows = await db.select<{ sort_index: string }>(
    `SELECT sort_index FROM ${checkedTable(table)} WHERE id = $1`,
    [id],
  );
  return rows[0]?.sort_index ?? null;
}

/**
 * The key of a new row of `table` that carries `newRow`'s values in the
 * table's scope columns: after the greatest valid key among the live rows
 * sharing those values (null matching null), or "a0" for an empty list.
 */
export async function keyAfterLast(table: SortedTable, newRow: Readonly<Record<string, unknown>>): Promise<SortKey> {
  const scope = APPEND_SCOPES[checkedTable(table)];
  const params: unknown[] = [];
  const conditions = ["deleted_at IS NULL"];
  for (const column of scope) {
    const value = newRow[column] ?? null;
    if (value === null) {
      conditions.push(`${column} IS NULL`);
    } else {
      params.push(value);
      conditions.push(`${column} = $${params.length}`);
    }
  }
  return keyAfterGreatest(table, conditions, params);
}

/** The key after the greatest valid key among every live row of `table`, whatever its scope. */
export function keyAfterAllLive(table: SortedTable): Promise<SortKey> {
  return keyAfterGreatest(checkedTable(table), ["deleted_at IS NULL"], []);
}

async function keyAfterGreatest(table: SortedTable, conditions: readonly string[], params: readonly unknown[]): Promise<SortKey> {
  const db = await getDatabase();
  const base = `SELECT sort_index FROM ${table} WHERE ${conditions.join(" AND ")} ORDER BY sort_index DESC`;
  const greatest = await db.select<{ sort_index: string }>(`${base} LIMIT ${GREATEST_FIRST}`, params);
  const keys = greatest.map((r) => r.sort_index);
  if (greatest.length < GREATEST_FIRST || keys.some(isValidSortKey)) return keyAfterLastOf(keys);
  // Every one of the greatest keys was invalid: look through the whole list.
  const all = await db.select<{ sort_index: string }>(base, params);
  return keyAfterLastOf(all.map((r) => r.sort_index));
}
