// Per-device settings in the `settings` table (key, value, updated_at), and
// the signed-in account kept in two of them. A value is always text; a
// missing row means the key is not set, and each reader applies its own
// default. Settings never enter the change log.

import type { Account } from "../data/types";
import { getDatabase, nowIso } from "./db";

const UPSERT =
  "INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, $3) " +
  "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

async function upsert(key: string, value: string): Promise<void> {
  const db = await getDatabase();
  await db.execute(UPSERT, [key, value, nowIso()]);
}

/** The value of `key`, or null when it is not set (an empty text stays empty). */
export async function getSetting(key: string): Promise<string | null> {
  const db = await getDatabase();
  const rows = await db.select<{ value: string }>("SELECT value FROM settings WHERE key = $1", [key]);
  return rows[0]?.value ?? null;
}

/** Sets `key` to `value` in one statement; `updated_at` becomes now. */
export function setSetting(key: string, value: string): Promise<void> {
  return upsert(key, value);
}

/** The same upsert, for the change log's own keys ("sync.device_id", "sync.cursor"). */
export function writeSetting(key: string, value: string): Promise<void> {
  return upsert(key, value);
}

const INSERT_UNLESS_SET =
  "INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, $3) " +
  "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at " +
  "WHERE settings.value = ''";

/**
 * Stores `value` under `key` unless the key already holds a non-empty value,
 * in one statement, then reads the key back. Two pages that call this at the
 * same moment with different values therefore both end with the one value
 * that was stored first.
 */
export async function initSetting(key: string, value: string): Promise<string | null> {
  const db = await getDatabase();
  await db.execute(INSERT_UNLESS_SET, [key, value, nowIso()]);
  return getSetting(key);
}

/** The stored account, or null when "konto.oid" is missing or empty. */
export async function loadAccount(): Promise<Account | null> {
  const oid = await getSetting("konto.oid");
  if (oid === null || oid === "") return null;
  return { oid, namn: (await getSetting("konto.namn")) ?? "" };
}

/** Keeps the account: the id, then the name, as two writes. An empty id writes nothing. */
export async function storeAccount(oid: string, namn: string): Promise<void> {
  if (oid === "") return;
  await setSetting("konto.oid", oid);
  await setSetting("konto.namn", namn);
}
