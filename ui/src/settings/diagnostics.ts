// The troubleshooting facts of the about view, and the one drastic repair
// offered there: emptying the local database so that the sync engine fills it
// again from the backend service, Planner and the flagged mails.
//
// The rebuild never throws away what has not left this machine. It first
// sends the change queue; then it refuses, deleting nothing, while changes
// are still queued, an attachment waits for its upload, a Planner task or
// post has unsent edits, or a cloud clean-up (files, Planner links) is still
// to be done. The emptying itself is one transaction whose first statement
// checks the same again, so a write that lands after the checks (from the
// quick-entry panel, say) makes the whole rebuild a refusal instead of being
// lost; a statement that fails leaves every table as it was.

import { invoke, toErrorText } from "../bridge";
import { felsokningsinfo, type DiagnosticsInfo } from "../bridge/app";
import { BatchError } from "../bridge/database";
import { writeLog } from "../store/appLog";
import { countHeldBack, countQueue, forgetDeviceId, readCursor } from "../store/changeLog";
import { getDatabase } from "../store/db";
import { getSetting, loadAccount } from "../store/settings";
import { write } from "../store/writes";
import { getApiBaseUrl, isApiConfigured, pushChanges } from "../sync/exchange";
import { LOCK_BUSY_TEXT, withSyncLock } from "../sync/orchestration";
import { clearPhotoCache } from "../ui/controls/avatar";
import { clearUserNameCache } from "../sync/commentSync";
import { platform } from "../ui/platform";

export interface DiagnosticsRow {
  etikett: string;
  /** The value as copied: names in it as they are. */
  värde: string;
  /** A name that the value begins with, for the view to draw isolated and cut. */
  namn?: string;
  /** Shown in the technical style: fixed width, selectable. */
  teknisk?: boolean;
}

export const DIAGNOSTIC_COUNTS: readonly (readonly [label: string, table: string])[] = [
  ["Uppgifter", "tasks"],
  ["Projekt", "projects"],
  ["Inlägg", "comments"],
  ["Bilagor", "attachments"],
  ["Aviseringar", "notifications"],
  ["Loggrader", "app_log"],
];

/** Emptied by a rebuild; every table comes after the tables whose rows point at it. */
export const REBUILD_TABLES = [
  "task_tags",
  "checklist_items",
  "comments",
  "attachments",
  "notifications",
  "filters",
  "tasks",
  "headings",
  "projects",
  "areas",
  "tags",
  "change_queue",
  "field_clock",
  "cloud_deletions",
  "planner_reference_removals",
] as const;

/** The settings a rebuild deletes; every other key stays. */
export const REBUILD_SETTINGS = ["sync.device_id", "sync.cursor", "sync.senast-lyckad", "todo.flagged.watermark"] as const;

const UNKNOWN = "okänt";

async function orNull<T>(read: () => Promise<T>): Promise<T | null> {
  try {
    return await read();
  } catch {
    return null;
  }
}

/** Rows of one table of DIAGNOSTIC_COUNTS; fails with the database's text. */
export async function countRows(table: string): Promise<number> {
  if (!DIAGNOSTIC_COUNTS.some(([, name]) => name === table)) throw new Error(`${table} räknas inte här`);
  const db = await getDatabase();
  const rows = await db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`);
  return Number(rows[0]?.n ?? 0);
}

/** The eighteen rows of facts; never fails, each source has its substitute. */
export async function collectDiagnostics(): Promise<DiagnosticsRow[]> {
  let info: DiagnosticsInfo;
  try {
    info = await felsokningsinfo();
  } catch (error) {
    info = {
      version: `${UNKNOWN} (${toErrorText(error)})`,
      ramverk: UNKNOWN,
      webview: UNKNOWN,
      os: platform,
      arch: UNKNOWN,
      databas: UNKNOWN,
      data: UNKNOWN,
    };
  }
  const account = await orNull(loadAccount);
  const lastSync = await orNull(() => getSetting("sync.senast-lyckad"));
  const deviceId = await orNull(() => getSetting("sync.device_id"));
  const cursor = (await orNull(readCursor)) ?? 0;
  const queue = (await orNull(countQueue)) ?? 0;
  const configured = (await orNull(isApiConfigured)) ?? false;
  const address = await orNull(getApiBaseUrl);

  let api: string;
  if (address === null || address === undefined) api = "ingen adress inställd";
  else if (configured) api = address;
  else api = `${address} · scopet saknas, synken är avstängd`;

  const rows: DiagnosticsRow[] = [
    { etikett: "Version", värde: info.version },
    { etikett: "Ramverk", värde: info.ramverk },
    { etikett: "Webview", värde: info.webview },
    { etikett: "System", värde: `${info.os} ${info.arch}` },
    { etikett: "Databas", värde: info.databas, teknisk: true },
    { etikett: "Datakatalog", värde: info.data, teknisk: true },
    { etikett: "Enhets-id", värde: deviceId ?? "inget än", teknisk: true },
    account
      ? { etikett: "Konto", värde: `${account.namn} · ${account.oid}`, namn: account.namn, teknisk: true }
      : { etikett: "Konto", värde: "ingen inloggad", teknisk: true },
    { etikett: "Vårt API", värde: api, teknisk: true },
    { etikett: "Synkmarkör", värde: String(cursor) },
    { etikett: "Väntar på att skickas", värde: `${queue} ${queue === 1 ? "ändring" : "ändringar"}` },
    { etikett: "Senast synkad", värde: lastSync ?? "aldrig", teknisk: true },
  ];
  for (const [label, table] of DIAGNOSTIC_COUNTS) {
    let value: string;
    try {
      value = String(await countRows(table));
    } catch {
      value = "kunde inte räknas";
    }
    rows.push({ etikett: label, värde: value });
  }
  return rows;
}

/** The rows as plain text: labels padded to the longest, two blanks, the value; one line each. */
export function formatDiagnostics(rows: readonly DiagnosticsRow[]): string {
  const width = Math.max(0, ...rows.map((row) => [...row.etikett].length));
  return rows.map((row) => `${row.etikett}${" ".repeat(width - [...row.etikett].length)}  ${row.värde}`).join("\n");
}

// ---- the rebuild ------------------------------------------------------------

/** Said when a sync pass still holds the lock after the waits; nothing was deleted. */
export const REBUILD_BUSY_TEXT = "Synken pågår fortfarande. Databasen lämnas orörd — försök igen när den är klar.";

const UNTOUCHED = "Databasen lämnas orörd — försök igen när synken går fram.";

/** Work that has not left this machine yet, by kind. */
export interface Unsent {
  queued: number;
  heldBack: number;
  uploads: number;
  plannerTasks: number;
  plannerPosts: number;
  cloudCleanUps: number;
}

const PENDING_UPLOADS = "SELECT COUNT(*) AS n FROM attachments WHERE cache_state = 'pending_upload' AND deleted_at IS NULL";
const DIRTY_PLANNER_TASKS = "SELECT COUNT(*) AS n FROM tasks WHERE planner_dirty = 1 AND deleted_at IS NULL";
const DIRTY_PLANNER_POSTS = "SELECT COUNT(*) AS n FROM comments WHERE planner_dirty = 1 AND deleted_at IS NULL";
const CLOUD_CLEAN_UPS =
  "SELECT (SELECT COUNT(*) FROM cloud_deletions) + (SELECT COUNT(*) FROM planner_reference_removals) AS n";

// The same conditions inside the emptying's transaction: a row only when
// something is unsent, and that row breaks the settings key's NOT NULL rule,
// so the whole transaction is rolled back.
const GUARD =
  "INSERT INTO settings (key, value, updated_at) SELECT NULL, NULL, NULL WHERE " +
  "EXISTS (SELECT 1 FROM change_queue) " +
  "OR EXISTS (SELECT 1 FROM attachments WHERE cache_state = 'pending_upload' AND deleted_at IS NULL) " +
  "OR EXISTS (SELECT 1 FROM tasks WHERE planner_dirty = 1 AND deleted_at IS NULL) " +
  "OR EXISTS (SELECT 1 FROM comments WHERE planner_dirty = 1 AND deleted_at IS NULL) " +
  "OR EXISTS (SELECT 1 FROM cloud_deletions) " +
  "OR EXISTS (SELECT 1 FROM planner_reference_removals)";

async function countOf(query: string): Promise<number> {
  const rows = await (await getDatabase()).select<{ n: number }>(query);
  return Number(rows[0]?.n ?? 0);
}

async function readUnsent(): Promise<Unsent> {
  const queued = await countQueue();
  return {
    queued,
    heldBack: queued > 0 ? await countHeldBack() : 0,
    uploads: await countOf(PENDING_UPLOADS),
    plannerTasks: await countOf(DIRTY_PLANNER_TASKS),
    plannerPosts: await countOf(DIRTY_PLANNER_POSTS),
    cloudCleanUps: await countOf(CLOUD_CLEAN_UPS),
  };
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** Why the rebuild may not go on, or null when nothing is left unsent. */
export function refusalText(unsent: Unsent): string | null {
  const n = unsent.queued;
  if (n > 0 && unsent.heldBack >= n) {
    return (
      `${plural(n, "ändring hör", "ändringar hör")} till en uppgift som ännu inte fått ett namn. ` +
      "Databasen lämnas orörd — ge uppgiften ett namn eller kasta den, och försök igen."
    );
  }
  if (n > 0) return `${plural(n, "ändring väntar", "ändringar väntar")} fortfarande på att skickas. ${UNTOUCHED}`;
  if (unsent.uploads > 0) {
    return `${plural(unsent.uploads, "bilaga väntar", "bilagor väntar")} fortfarande på att laddas upp. ${UNTOUCHED}`;
  }
  if (unsent.plannerTasks > 0) {
    return `${plural(unsent.plannerTasks, "uppgift", "uppgifter")} från Planner har ändringar som ännu inte skickats dit. ${UNTOUCHED}`;
  }
  if (unsent.plannerPosts > 0) {
    return `${plural(unsent.plannerPosts, "inlägg", "inlägg")} väntar fortfarande på att skickas till Planner. ${UNTOUCHED}`;
  }
  if (unsent.cloudCleanUps > 0) {
    return `${plural(unsent.cloudCleanUps, "borttagning", "borttagningar")} i molnet väntar fortfarande på att göras. ${UNTOUCHED}`;
  }
  return null;
}

/** Whether anything has not left this machine yet: what makes a rebuild refuse. */
export async function holdsUnsent(): Promise<boolean> {
  return refusalText(await readUnsent()) !== null;
}

/** A refusal: nothing was deleted. Its message is the text the user sees. */
export class RebuildRefused extends Error {
  constructor(message: string) {
    super(message);
    this.name = "RebuildRefused";
  }
}

export interface RebuildSteps {
  /** Sends the change queue; answers how many rows are still queued. */
  push(): Promise<{ remaining: number }>;
}

const realSteps: RebuildSteps = { push: pushChanges };

/**
 * Empties the local database for the sync engine to fill again. Runs only
 * inside the sync lock (see rebuildUnderLock). Refuses with RebuildRefused,
 * deleting nothing, while anything is unsent; any other failure leaves the
 * tables as they were, since the emptying is one transaction.
 */
export async function rebuildDatabase(steps: RebuildSteps = realSteps): Promise<void> {
  writeLog("synk", "Bygger om den lokala databasen");
  await steps.push();
  await write(async (batch) => {
    const refusal = refusalText(await readUnsent());
    if (refusal !== null) throw new RebuildRefused(refusal);
    batch.add(GUARD);
    batch.add("UPDATE tasks SET repeat_parent_id = NULL");
    for (const table of REBUILD_TABLES) batch.add(`DELETE FROM ${table}`);
    for (const key of REBUILD_SETTINGS) batch.add("DELETE FROM settings WHERE key = $1", [key]);
  }).catch(async (error: unknown) => {
    // The guard found something written after the checks: say what it is.
    if (error instanceof BatchError && error.index === 0) {
      throw new RebuildRefused(refusalText(await readUnsent()) ?? `Något ändrades under tiden. ${UNTOUCHED}`);
    }
    throw error;
  });
  await invoke<number>("purge_attachments", { keep: [] });
  forgetDeviceId();
  clearPhotoCache();
  clearUserNameCache();
  writeLog("synk", "Databasen är tom — synken bygger upp den igen");
}

/**
 * The rebuild inside the sync lock. When a sync pass still holds the lock
 * after its waits, the rebuild is refused rather than run beside the pass.
 */
export async function rebuildUnderLock(
  lock: <T>(operation: () => Promise<T>) => Promise<T> = withSyncLock,
  steps: RebuildSteps = realSteps,
): Promise<void> {
  let started = false;
  try {
    await lock(() => {
      started = true;
      return rebuildDatabase(steps);
    });
  } catch (error) {
    if (!started && error instanceof Error && error.message === LOCK_BUSY_TEXT) throw new RebuildRefused(REBUILD_BUSY_TEXT);
    throw error;
  }
}
