// The application log: what happened on this machine, kept in `app_log` so a
// failed sync or update can be looked at afterwards. Every page subsystem
// writes through writeLog, logWarn and logError, which return at once and
// never throw; the log view reads, clears and prunes. Each entry is also
// printed to the console as "[area] message", without its data. The log is
// local and never enters the change log.
//
// Inserts run one at a time on the page's write chain, in the order of the
// calls; a failed insert is dropped and the chain goes on. Reads and clearing
// wait for the chain as it stands when they are called; pruning does not.

import type { LogEntry, LogLevel } from "../data/types";
import { getDatabase, nowIso } from "./db";

/** Entries older than this many days are pruned. */
export const LOG_KEEP_DAYS = 7;
/** At most this many of the newest entries survive a prune. */
export const LOG_KEEP_ROWS = 5000;
/** How many entries readLog gives unless asked for another number. */
export const LOG_READ_DEFAULT = 500;

const DAY_MS = 24 * 60 * 60 * 1000;

const INSERT =
  "INSERT INTO app_log (at, level, area, message, data) VALUES ($1, $2, $3, $4, $5)";

/** The page's pending writes. Always settles without error. */
let writes: Promise<void> = Promise.resolve();

/** Plain text of any value; never throws (an object without a prototype has no toString). */
function plainText(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

/** The stored form of an entry's data: its JSON text, else its plain text. */
function dataText(data: unknown): string {
  try {
    const json = JSON.stringify(data);
    if (json !== undefined) return json;
  } catch {
    // Refers to itself, or holds a bigint: fall back to the plain text.
  }
  return plainText(data);
}

/**
 * The console line: "[area] message" at the entry's level. The console is
 * also the program's output (WebKit prints it, and a desktop start hands it
 * to the system journal), so it carries what a developer needs and never the
 * entry's data, where the user's name, address, folders and texts stand; the
 * log view shows those.
 */
function print(level: LogLevel, area: string, message: string): void {
  const line = `[${area}] ${message}`;
  if (level === "error") console.error(line);
  else if (level === "warn") console.warn(line);
  else console.debug(line);
}

/**
 * Queues one entry and prints it to the console. Returns at once and never
 * throws. `data` left out (or undefined) stores null; anything else is stored
 * as its JSON text, so a given null becomes the text "null".
 */
export function writeLog(area: string, message: string, data?: unknown, level: LogLevel = "info"): void {
  try {
    const at = nowIso();
    const stored = data === undefined ? null : dataText(data);
    writes = writes
      .then(async () => {
        const db = await getDatabase();
        await db.execute(INSERT, [at, level, area, message, stored]);
      })
      .catch(() => {
        // A lost entry is not reported: the console line below has it.
      });
    print(level, area, message);
  } catch {
    // The writing calls never fail their caller.
  }
}

/** writeLog at level "warn". */
export function logWarn(area: string, message: string, data?: unknown): void {
  writeLog(area, message, data, "warn");
}

/**
 * The text of an error: "Name: message" for an error object (or the text
 * it words itself in, when it has its own toString), else its plain text.
 */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.toString === Error.prototype.toString ? `${error.name}: ${error.message}` : String(error);
  return plainText(error);
}

/** writeLog at level "error" with the data {fel: the error as text}. */
export function logError(area: string, message: string, error: unknown): void {
  let fel: string;
  try {
    fel = errorText(error);
  } catch {
    fel = plainText(error);
  }
  writeLog(area, message, { fel }, "error");
}

export interface ReadLogOptions {
  /** Only entries of this level; null or empty for every level. */
  nivå?: LogLevel | null;
  /** Only entries of this area; null or empty for every area. */
  område?: string | null;
  /** How many entries at most (500 unless given). */
  antal?: number;
}

/** The newest entries first, after every write queued before the call has finished. */
export async function readLog(options: ReadLogOptions = {}): Promise<LogEntry[]> {
  await writes;
  const { nivå = null, område = null, antal = LOG_READ_DEFAULT } = options;
  const conditions: string[] = [];
  const values: unknown[] = [];
  if (nivå) {
    values.push(nivå);
    conditions.push(`level = $${values.length}`);
  }
  if (område) {
    values.push(område);
    conditions.push(`area = $${values.length}`);
  }
  values.push(antal);
  const where = conditions.length > 0 ? ` WHERE ${conditions.join(" AND ")}` : "";
  const db = await getDatabase();
  return db.select<LogEntry>(
    `SELECT seq, at, level, area, message, data FROM app_log${where} ORDER BY seq DESC LIMIT $${values.length}`,
    values,
  );
}

/** Deletes every entry, after the writes queued before the call. */
export async function clearLog(): Promise<void> {
  await writes;
  const db = await getDatabase();
  await db.execute("DELETE FROM app_log");
}

/**
 * Deletes the entries older than seven days, then all but the newest 5,000.
 * Does not wait for queued writes; an entry stored afterwards is kept.
 */
export async function pruneLog(): Promise<void> {
  const cutoff = new Date(Date.now() - LOG_KEEP_DAYS * DAY_MS).toISOString().replace(/\.\d{3}Z$/, "Z");
  const db = await getDatabase();
  await db.execute("DELETE FROM app_log WHERE at < $1", [cutoff]);
  // Sequence numbers only grow, so this keeps the newest rows; on an empty
  // table the maximum is NULL and nothing matches.
  await db.execute("DELETE FROM app_log WHERE seq <= (SELECT MAX(seq) FROM app_log) - $1", [LOG_KEEP_ROWS]);
}
