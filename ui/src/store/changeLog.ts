// The change log and the field clocks: how a local edit is written down for
// the user's other devices, and how a device tells whether its value of a
// field is later than an incoming one.
//
// Every field of a synchronised row that changes here is queued in
// `change_queue` as one change record until the backend service acknowledges
// it; per entity and field at most one record waits, the latest. Beside the
// queue, `field_clock` keeps for every field when it last got a value and on
// which device; the later write wins per field, a tie goes to the greater
// device id. This module writes the records, hands them to the sync engine in
// batches and deletes what was acknowledged; it also owns the device id and
// the pull cursor. Sending, pulling and applying belong to the sync engine.
//
// Table and column names are never taken from arguments into SQL: a table is
// checked against ENTITY_TABLES first, and a row's columns are read back with
// SELECT * and the table's own description. Every value is a bound parameter.
//
// The writers add their statements to the Batch of the write they belong to
// (the `…In` forms), so a row's change and its records land in one
// transaction; the plain forms are writes of their own.

import type { ClockRecord, EntityType, QueuedChange, SyncTable } from "../data/types";
import { getDatabase, nowIso } from "./db";
import { latestOf, parentOfNew, parkedFamily, readParked, unparkIn } from "./parked";
import { getSetting, initSetting, writeSetting } from "./settings";
import { type Batch, entityKey, queued, write } from "./writes";

/** The entity types of the change log and their tables. No other table is ever logged. */
export const ENTITY_TABLES: Readonly<Record<EntityType, SyncTable>> = {
  area: "areas",
  project: "projects",
  heading: "headings",
  task: "tasks",
  checklist_item: "checklist_items",
  comment: "comments",
  tag: "tags",
  filter: "filters",
  attachment: "attachments",
  notification: "notifications",
};

const SYNC_TABLES: ReadonlySet<string> = new Set(Object.values(ENTITY_TABLES));

/** Pseudo-field: the row was created; its fields follow as records of their own. Value "1". */
export const CREATED_FIELD = "created";
/** Pseudo-field: the row was deleted for good. Value "1". */
export const PURGED_FIELD = "purged";
/** Pseudo-field of a task: its whole tag set (see tagSetValue). */
export const TAGS_FIELD = "tags";

/**
 * Columns that answer a question about this device only. They are never
 * logged, whatever the table, and incoming changes of these names are ignored.
 */
export const LOKALA_FÄLT: ReadonlySet<string> = new Set([
  "planner_dirty",
  "planner_etag",
  "todo_completed",
  "cache_path",
  "cache_state",
]);

/** Never logged: the applying side sets it from the change's time. */
const UPDATED_AT = "updated_at";

/** Left out of a created record: the receiving side makes these itself. */
const ROW_STAMPS: ReadonlySet<string> = new Set(["id", "created_at", UPDATED_AT]);

/**
 * The fields a created record always carries, even when equal to the column's
 * default: the NOT NULL columns without a default, which the receiving device
 * needs to insert the row at all.
 */
export const KRÄVDA_FÄLT: Readonly<Record<SyncTable, readonly string[]>> = {
  areas: ["name", "sort_index"],
  projects: ["name", "sort_index"],
  headings: ["project_id", "name", "sort_index"],
  tasks: ["sort_index"],
  checklist_items: ["task_id", "sort_index"],
  comments: ["task_id", "written_at"],
  tags: ["name", "sort_index"],
  filters: ["name", "query", "sort_index"],
  attachments: ["attachable_type", "attachable_id", "filename", "sort_index"],
  notifications: ["kind", "title", "occurred_at"],
};

export const DEVICE_ID_KEY = "sync.device_id";
export const CURSOR_KEY = "sync.cursor";

/** How many records the queue hands out at a time unless asked for another number. */
export const PENDING_BATCH = 500;

// Change ids per DELETE when acknowledging, well inside SQLite's parameter limit.
const ACK_CHUNK = 500;

type Row = Record<string, unknown>;

function checkedTable(table: string): SyncTable {
  if (!SYNC_TABLES.has(table)) throw new Error(`Tabellen förs inte i ändringsloggen: ${table}`);
  return table as SyncTable;
}

function checkedEntityType(entityType: string): EntityType {
  if (!Object.hasOwn(ENTITY_TABLES, entityType)) {
    throw new Error(`Okänd entitetstyp i ändringsloggen: ${entityType}`);
  }
  return entityType as EntityType;
}

/** $first, $first+1, … for `count` values. */
function placeholders(first: number, count: number): string {
  return Array.from({ length: count }, (_, i) => `$${first + i}`).join(", ");
}

// ---------------------------------------------------------------------------
// Values and times
// ---------------------------------------------------------------------------

/**
 * The text a change carries for a value, the same encoding the column has in
 * SQLite: null for a missing or null value, "1"/"0" for a boolean, the decimal
 * text of a number, a text as itself (anything else as its JSON text, as the
 * database binds it).
 */
export function changeValueText(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  if (typeof value === "boolean") return value ? "1" : "0";
  if (typeof value === "number") return String(value);
  if (typeof value === "string") return value;
  return JSON.stringify(value) ?? null;
}

/** The value of the pseudo-field `tags`: the tag ids in ascending text order, joined with ",". */
export function tagSetValue(tagIds: Iterable<string>): string {
  return [...tagIds].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)).join(",");
}

// An ISO 8601 date, optionally with a time of day (seconds and fraction
// optional) and a zone, "Z" or a numeric offset. A time without a zone is
// read as UTC, since every time exchanged between devices is UTC.
const ISO_TIME =
  /^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,]\d+)?)?(?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)?)?$/;

function daysInMonth(year: number, month: number): number {
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  return [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1] ?? 0;
}

/** Milliseconds since the epoch of an ISO 8601 time, whole seconds; null when it is none. */
export function parseIsoSeconds(text: string): number | null {
  if (typeof text !== "string") return null;
  const m = ISO_TIME.exec(text);
  if (!m) return null;
  const num = (group: string | undefined) => Number(group ?? 0);
  const [year, month, day, hour, minute, second] = [m[1], m[2], m[3], m[4], m[5], m[6]].map(num) as [
    number, number, number, number, number, number,
  ];
  const sign = m[8];
  const offHours = num(m[9]);
  const offMinutes = num(m[10]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  if (hour > 23 || minute > 59 || second > 59 || offHours > 23 || offMinutes > 59) return null;
  // setUTCFullYear rather than Date.UTC, which reads years below 100 as 19xx.
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, 0);
  const offset = (sign === "-" ? -1 : 1) * (offHours * 60 + offMinutes) * 60_000;
  const ms = date.getTime() - (sign === undefined ? 0 : offset);
  const utcYear = new Date(ms).getUTCFullYear();
  return utcYear < 0 || utcYear > 9999 ? null : ms;
}

function formatSeconds(ms: number): string {
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z");
}

/**
 * A time as "YYYY-MM-DDTHH:MM:SSZ" in UTC, the fraction cut off. Accepts "Z"
 * or a numeric offset ("+00:00" from the server), with or without fractional
 * seconds; a plain date is midnight UTC. Throws "Ogiltig tidsstämpel: …".
 */
export function normalizeTimestamp(text: string): string {
  const ms = parseIsoSeconds(text);
  if (ms === null) throw new Error(`Ogiltig tidsstämpel: ${text}`);
  return formatSeconds(ms);
}

/** The time one second later, in the same form. */
export function plusOneSecond(time: string): string {
  const ms = parseIsoSeconds(time);
  if (ms === null) throw new Error(`Ogiltig tidsstämpel: ${time}`);
  return formatSeconds(ms + 1000);
}

/**
 * The time stamped on a local change: now, unless the field's clock is not
 * earlier than now; then one second past that clock, so that a local change
 * always beats the value it replaces. This device's own clock at exactly now
 * keeps now; one later than now (it stamped past a peer whose clock runs
 * ahead, or the system clock stepped back) is passed too, or the change
 * would lose against the value the other devices already hold.
 */
export function occurredAtFor(now: string, device: string, clock?: ClockRecord | null): string {
  if (clock && (clock.occurred_at > now || (clock.occurred_at === now && clock.device_id !== device))) {
    return plusOneSecond(clock.occurred_at);
  }
  return now;
}

/** The later of two clocks under the conflict rule; either may be missing. */
export function laterClock(a: ClockRecord | undefined, b: ClockRecord | undefined): ClockRecord | undefined {
  if (a === undefined) return b;
  if (b === undefined) return a;
  return clockWins(a, b) ? a : b;
}

/** Whether write `a` beats write `b`: the later time, and at equal times the greater device id. */
export function clockWins(a: ClockRecord, b: ClockRecord): boolean {
  if (a.occurred_at !== b.occurred_at) return a.occurred_at > b.occurred_at;
  if (a.device_id === b.device_id) return true;
  return a.device_id > b.device_id;
}

// ---------------------------------------------------------------------------
// Device id and cursor
// ---------------------------------------------------------------------------

let deviceId: Promise<string> | null = null;

async function loadDeviceId(): Promise<string> {
  const stored = await getSetting(DEVICE_ID_KEY);
  if (stored) return stored;
  // Both windows may get here at once: the first insert wins, the other does
  // nothing, and both read back the one id that was stored.
  const kept = await initSetting(DEVICE_ID_KEY, crypto.randomUUID());
  if (!kept) throw new Error(`Enhetens id gick inte att spara: ${DEVICE_ID_KEY} saknas efter skrivningen`);
  return kept;
}

/**
 * This installation's device id, made on first use. The pending result is
 * kept, so every call of this page, also those made while the first is still
 * running, gets the same id with one read. A failed attempt is not kept.
 */
export function getDeviceId(): Promise<string> {
  if (deviceId === null) {
    const pending = loadDeviceId();
    deviceId = pending;
    pending.catch(() => {
      if (deviceId === pending) deviceId = null;
    });
  }
  return deviceId;
}

/** Drops the kept id: the next getDeviceId reads the setting again (after a rebuild). */
export function forgetDeviceId(): void {
  deviceId = null;
}

/** The pull cursor: the stored number when it is finite and above 0, else 0. */
export async function readCursor(): Promise<number> {
  const stored = await getSetting(CURSOR_KEY);
  if (stored === null || stored.trim() === "") return 0;
  const value = Number(stored);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

/** Stores the cursor as decimal text. */
export async function writeCursor(cursor: number): Promise<void> {
  await writeSetting(CURSOR_KEY, String(cursor));
}

// ---------------------------------------------------------------------------
// Field clocks
// ---------------------------------------------------------------------------

/**
 * The clock rows of `fields` of one entity; fields without a row are absent.
 * Within a write, the clocks its batch is about to write stand in for the
 * stored ones.
 */
export async function readFieldClocks(
  entityType: EntityType,
  id: string,
  fields: readonly string[],
  batch?: Batch,
): Promise<Map<string, ClockRecord>> {
  const clocks = new Map<string, ClockRecord>();
  const unknown = batch ? fields.filter((field) => !batch.clocks.has(entityKey(entityType, id, field))) : fields;
  if (batch) {
    for (const field of fields) {
      const pending = batch.clocks.get(entityKey(entityType, id, field));
      if (pending) clocks.set(field, pending);
    }
  }
  fields = unknown;
  if (fields.length === 0) return clocks;
  const db = await getDatabase();
  const rows = await db.select<ClockRecord & { field: string }>(
    "SELECT field, occurred_at, device_id FROM field_clock " +
      `WHERE entity_type = $1 AND entity_id = $2 AND field IN (${placeholders(3, fields.length)})`,
    [entityType, id, ...fields],
  );
  for (const row of rows) clocks.set(row.field, { occurred_at: row.occurred_at, device_id: row.device_id });
  return clocks;
}

/** Adds the statement that inserts the field's clock row, or overwrites its time and device. */
export function writeFieldClockIn(
  batch: Batch,
  entityType: EntityType,
  id: string,
  field: string,
  clock: ClockRecord,
): void {
  batch.add(
    "INSERT INTO field_clock (entity_type, entity_id, field, occurred_at, device_id) VALUES ($1, $2, $3, $4, $5) " +
      "ON CONFLICT (entity_type, entity_id, field) DO UPDATE SET " +
      "occurred_at = excluded.occurred_at, device_id = excluded.device_id",
    [entityType, id, field, clock.occurred_at, clock.device_id],
  );
  batch.clocks.set(entityKey(entityType, id, field), clock);
}

/** Inserts the field's clock row, or overwrites its time and device. */
export function writeFieldClock(entityType: EntityType, id: string, field: string, clock: ClockRecord): Promise<void> {
  return write(async (batch) => writeFieldClockIn(batch, entityType, id, field, clock));
}

// ---------------------------------------------------------------------------
// Column defaults
// ---------------------------------------------------------------------------

interface TableShape {
  /** Column names in the table's order. */
  columns: readonly string[];
  /** Column → default as change-value text; columns without a default are absent. */
  defaults: Readonly<Record<string, string>>;
}

const shapes = new Map<SyncTable, Promise<TableShape>>();

/**
 * A declared column default as change-value text: trimmed; "NULL" (any case)
 * or none gives undefined; a text in single quotes loses them and has each
 * doubled quote turned into one; anything else (a number) stays as written.
 */
export function columnDefaultText(declared: string | null | undefined): string | undefined {
  if (declared === null || declared === undefined) return undefined;
  const text = declared.trim();
  if (text === "" || text.toUpperCase() === "NULL") return undefined;
  if (text.length >= 2 && text.startsWith("'") && text.endsWith("'")) {
    return text.slice(1, -1).replaceAll("''", "'");
  }
  return text;
}

function tableShape(table: SyncTable): Promise<TableShape> {
  let shape = shapes.get(table);
  if (shape === undefined) {
    shape = (async () => {
      const db = await getDatabase();
      const info = await db.select<{ name: string; dflt_value: string | null }>(
        "SELECT name, dflt_value FROM pragma_table_info($1) ORDER BY cid",
        [table],
      );
      const defaults: Record<string, string> = {};
      for (const { name, dflt_value } of info) {
        const text = columnDefaultText(dflt_value);
        if (text !== undefined) defaults[name] = text;
      }
      return { columns: info.map((c) => c.name), defaults };
    })();
    const pending = shape;
    shapes.set(table, pending);
    pending.catch(() => {
      if (shapes.get(table) === pending) shapes.delete(table);
    });
  }
  return shape;
}

/** The table's column defaults as change-value texts, read once per table from PRAGMA table_info. */
export async function columnDefaults(table: SyncTable): Promise<Readonly<Record<string, string>>> {
  return (await tableShape(checkedTable(table))).defaults;
}

// ---------------------------------------------------------------------------
// Writing the change log
// ---------------------------------------------------------------------------

/**
 * Adds one change record per loggable field of `fields` (all but
 * `updated_at` and LOKALA_FÄLT) to the batch, each replacing a queued record
 * of the same entity and field, and stamps each field's clock with this
 * device.
 */
export async function logChangesIn(
  batch: Batch,
  entityType: EntityType,
  id: string,
  fields: Readonly<Record<string, unknown>>,
  /**
   * The fields' clock rows when the caller has read them already (for a
   * creation or a purge, both of those clocks).
   */
  known?: ReadonlyMap<string, ClockRecord>,
): Promise<void> {
  checkedEntityType(entityType);
  const names = Object.keys(fields).filter((name) => name !== UPDATED_AT && !LOKALA_FÄLT.has(name));
  if (names.length === 0) return;

  const now = nowIso();
  const device = await getDeviceId();
  const clocks = known ?? (await readFieldClocks(entityType, id, [...new Set([...names, CREATED_FIELD, PURGED_FIELD])], batch));
  // A creation and a purge of one row are one question, whether the row
  // exists: each is stamped past the other's clock, so that every device
  // orders them the way this one did. Any other field is stamped past the
  // row's creation too (the one this write makes, if it makes one): a row
  // made again after a purge takes no change older than itself.
  let life = laterClock(clocks.get(CREATED_FIELD), clocks.get(PURGED_FIELD));
  const parent = Object.hasOwn(fields, CREATED_FIELD) ? parentOfNew(entityType, (name) => fields[name]) : null;
  if (Object.hasOwn(fields, CREATED_FIELD) && clocks.has(PURGED_FIELD)) {
    // Changes held for a row deleted for good (stamped by a device not yet
    // told of its purge) are older than this creation and go.
    const held = parkedFamily(await readParked(), entityType, id);
    life = laterClock(life, latestOf(held, clockWins));
    for (const change of held) unparkIn(batch, change);
  }
  if (parent !== null) {
    // A row that hangs on another is stamped no earlier than that one's
    // creation: made again after a purge, the parent takes no child older
    // than itself.
    life = laterClock(life, (await readFieldClocks(parent[0], parent[1], [CREATED_FIELD], batch)).get(CREATED_FIELD));
  }
  const creation: ClockRecord | undefined = Object.hasOwn(fields, CREATED_FIELD)
    ? { occurred_at: occurredAtFor(now, device, life), device_id: device }
    : clocks.get(CREATED_FIELD);
  // A completed copy's pointer at its task is stamped no earlier than that
  // task's creation, or a task made again would take it for one of its
  // earlier life.
  const pointed = new Map<string, ClockRecord>();
  const parentTask = fields.repeat_parent_id;
  if (entityType === "task" && names.includes("repeat_parent_id") && typeof parentTask === "string" && parentTask !== "") {
    const clock = (await readFieldClocks("task", parentTask, [CREATED_FIELD], batch)).get(CREATED_FIELD);
    if (clock) pointed.set("repeat_parent_id", clock);
  }
  for (const field of names) {
    const occurredAt =
      field === CREATED_FIELD
        ? creation!.occurred_at
        : field === PURGED_FIELD
          ? occurredAtFor(now, device, life)
          : occurredAtFor(now, device, laterClock(laterClock(clocks.get(field), creation), pointed.get(field)));
    batch.add("DELETE FROM change_queue WHERE entity_type = $1 AND entity_id = $2 AND field = $3", [
      entityType,
      id,
      field,
    ]);
    batch.add(
      "INSERT INTO change_queue (change_id, entity_type, entity_id, field, value, occurred_at) " +
        "VALUES ($1, $2, $3, $4, $5, $6)",
      [crypto.randomUUID(), entityType, id, field, changeValueText(fields[field]), occurredAt],
    );
    writeFieldClockIn(batch, entityType, id, field, { occurred_at: occurredAt, device_id: device });
    if (field === CREATED_FIELD) batch.created.add(entityKey(entityType, id));
  }
}

/** logChangesIn as a write of its own. */
export function logChanges(entityType: EntityType, id: string, fields: Readonly<Record<string, unknown>>): Promise<void> {
  return write((batch) => logChangesIn(batch, entityType, id, fields));
}

async function readRow(table: SyncTable, id: string): Promise<Row | undefined> {
  const db = await getDatabase();
  // The table name comes from the checked list, never from a caller's text.
  const rows = await db.select<Row>(`SELECT * FROM ${table} WHERE id = $1`, [id]);
  return rows[0];
}

/**
 * The fields whose change-value text differs from the stored row's; all of
 * them when no row has that id. Callers compute it before their UPDATE and
 * log only what it gives.
 */
export async function changedFields(
  table: SyncTable,
  id: string,
  fields: Readonly<Record<string, unknown>>,
): Promise<Record<string, unknown>> {
  const row = await readRow(checkedTable(table), id);
  return row === undefined ? { ...fields } : changedAgainst(row, fields);
}

/** The fields whose change-value text differs from `row`'s. */
export function changedAgainst(row: Readonly<Row>, fields: Readonly<Record<string, unknown>>): Record<string, unknown> {
  const changed: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(fields)) {
    if (changeValueText(value) !== changeValueText(row[name])) changed[name] = value;
  }
  return changed;
}

/**
 * Adds the INSERT of a new row of `table` to the batch, with the columns of
 * `row` in their order, and returns the whole row as it will be stored: the
 * given values, and each other column's default. Columns are checked against
 * the table's own description.
 */
export async function insertRowIn(batch: Batch, table: SyncTable, row: Readonly<Row>): Promise<Row> {
  const { columns, defaults } = await tableShape(checkedTable(table));
  const known = new Set(columns);
  const names = Object.keys(row);
  for (const name of names) {
    if (!known.has(name)) throw new Error(`Kolumnen ${name} finns inte i ${table}`);
  }
  batch.add(
    `INSERT INTO ${table} (${names.join(", ")}) VALUES (${placeholders(1, names.length)})`,
    names.map((name) => row[name]),
  );
  const stored: Row = {};
  for (const column of columns) stored[column] = Object.hasOwn(row, column) ? row[column] : (defaults[column] ?? null);
  return stored;
}

/**
 * Adds the created record of a row to the batch: `created` "1" first, then
 * each column that is set and either required or different from its default,
 * in the table's column order. `id`, the row stamps, local fields and the
 * `excluded` columns are left out. The row is `row` when given (one this
 * batch inserts), else the stored one; nothing happens when there is none.
 */
export async function logCreatedIn(
  batch: Batch,
  entityType: EntityType,
  table: SyncTable,
  id: string,
  excluded: Iterable<string> = [],
  row?: Readonly<Row>,
): Promise<void> {
  if (ENTITY_TABLES[checkedEntityType(entityType)] !== checkedTable(table)) {
    throw new Error(`Tabellen hör inte till entitetstypen ${entityType}: ${table}`);
  }
  const values = row ?? (await readRow(table, id));
  if (values === undefined) return;
  const { columns, defaults } = await tableShape(table);
  const required = new Set(KRÄVDA_FÄLT[table]);
  const skipped = new Set(excluded);
  const fields: Record<string, unknown> = { [CREATED_FIELD]: "1" };
  for (const column of columns) {
    if (ROW_STAMPS.has(column) || skipped.has(column)) continue;
    const value = values[column];
    if (value === null || value === undefined) continue;
    if (required.has(column) || changeValueText(value) !== defaults[column]) fields[column] = value;
  }
  await logChangesIn(batch, entityType, id, fields);
}

/** logCreatedIn of a stored row, as a write of its own. */
export function logCreated(
  entityType: EntityType,
  table: SyncTable,
  id: string,
  excluded: Iterable<string> = [],
): Promise<void> {
  return write((batch) => logCreatedIn(batch, entityType, table, id, excluded));
}

// Change ids the push has handed to the backend service and not yet settled.
const inFlight = new Set<string>();

/**
 * The push marks the records it is sending: a created record in flight may
 * already have reached the service, so the row has left this device.
 */
export function markInFlight(changeIds: Iterable<string>): void {
  for (const id of changeIds) inFlight.add(id);
}

/**
 * The service has answered for these records. A batch whose request failed
 * stays marked: its answer may have been lost after the service stored it.
 */
export function settleInFlight(changeIds: Iterable<string>): void {
  for (const id of changeIds) inFlight.delete(id);
}

/**
 * Drops the queued records of rows that never left this device, with the
 * clocks this device wrote for them: kept, such a clock would judge another
 * device's later creation of the same id (a flagged mail, a capture) against
 * values nobody else ever saw. A purge still queued beside a creation belongs
 * to an earlier row under the same id (deleted for good, then made again)
 * that the other devices do know: it stays, and goes out as it would have.
 */
async function dropUnsentIn(batch: Batch, entityType: EntityType, ids: readonly string[]): Promise<void> {
  if (ids.length === 0) return;
  const device = await getDeviceId();
  const list = JSON.stringify(ids);
  batch.add(
    "DELETE FROM field_clock WHERE entity_type = $1 AND device_id = $2 AND field <> $3 " +
      "AND entity_id IN (SELECT value FROM json_each($4)) AND EXISTS (SELECT 1 FROM change_queue q " +
      "WHERE q.entity_type = field_clock.entity_type AND q.entity_id = field_clock.entity_id AND q.field = field_clock.field)",
    [entityType, device, PURGED_FIELD, list],
  );
  batch.add(
    "DELETE FROM change_queue WHERE entity_type = $1 AND field <> $2 AND entity_id IN (SELECT value FROM json_each($3))",
    [entityType, PURGED_FIELD, list],
  );
  for (const id of ids) {
    batch.created.delete(entityKey(entityType, id));
    const prefix = entityKey(entityType, id, "");
    for (const key of [...batch.clocks.keys()]) {
      if (key.startsWith(prefix) && key !== entityKey(entityType, id, PURGED_FIELD)) batch.clocks.delete(key);
    }
  }
}

/**
 * Rows that go with a purged parent (a task's comments, checklist items and
 * attachments): their queued records are dropped, whatever they hold, since
 * every device deletes them with the parent; those that never left this
 * device lose their clocks too.
 */
export async function dropRecordsOfGoneIn(batch: Batch, entityType: EntityType, ids: readonly string[]): Promise<void> {
  checkedEntityType(entityType);
  if (ids.length === 0) return;
  const unsent = await unsentOf(entityType, ids);
  await dropUnsentIn(batch, entityType, ids.filter((id) => unsent.has(id) || batch.created.has(entityKey(entityType, id))));
  batch.add(
    "DELETE FROM change_queue WHERE entity_type = $1 AND field <> $2 AND entity_id IN (SELECT value FROM json_each($3))",
    [entityType, PURGED_FIELD, JSON.stringify(ids)],
  );
}

/** Of `ids`, those whose created record waits in the queue and is not being sent. */
async function unsentOf(entityType: EntityType, ids: readonly string[]): Promise<Set<string>> {
  const db = await getDatabase();
  const created = await db.select<{ entity_id: string; change_id: string }>(
    "SELECT entity_id, change_id FROM change_queue WHERE entity_type = $1 AND field = $2 " +
      "AND entity_id IN (SELECT value FROM json_each($3))",
    [entityType, CREATED_FIELD, JSON.stringify(ids)],
  );
  return new Set(created.filter((r) => !inFlight.has(r.change_id)).map((r) => r.entity_id));
}

/** Options of the purge records. */
export interface PurgeRecordOptions {
  /**
   * Ids other devices may make on their own (derived ids are recognised
   * without it): their purge is recorded even when their creation never left
   * this device, or another device's creation would bring them back.
   */
  shared?: ReadonlySet<string>;
  /** The value the purge carries instead of "1": the tag a merged tag went into. */
  value?: string;
}

/** Whether `id` has the layout of a derived id (version 8), which random ids never have. */
export function hasDerivedLayout(id: string): boolean {
  return /^[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(id);
}

/**
 * Adds what records that a row was deleted for good. While its created
 * record still waits in the queue, and no push is sending it, the row never
 * left this device: all its queued records are dropped, and nothing is
 * logged unless another device may make the same id.
 */
export async function logPurgedIn(
  batch: Batch,
  entityType: EntityType,
  id: string,
  options: PurgeRecordOptions = {},
): Promise<void> {
  await logPurgedAllIn(batch, entityType, [id], options);
}

/**
 * logPurgedIn for many rows of one entity type, with a few reads in all
 * rather than per row (emptying the trash purges thousands at once).
 */
export async function logPurgedAllIn(
  batch: Batch,
  entityType: EntityType,
  ids: readonly string[],
  options: PurgeRecordOptions = {},
): Promise<void> {
  checkedEntityType(entityType);
  if (ids.length === 0) return;
  const db = await getDatabase();
  const list = JSON.stringify(ids);
  const stored = await db.select<ClockRecord & { entity_id: string; field: string }>(
    "SELECT entity_id, field, occurred_at, device_id FROM field_clock WHERE entity_type = $1 AND field IN ($2, $3) " +
      "AND entity_id IN (SELECT value FROM json_each($4))",
    [entityType, PURGED_FIELD, CREATED_FIELD, list],
  );
  const unsent = await unsentOf(entityType, ids);
  const clocks = new Map<string, Map<string, ClockRecord>>();
  for (const r of stored) {
    let mine = clocks.get(r.entity_id);
    if (!mine) clocks.set(r.entity_id, (mine = new Map()));
    mine.set(r.field, { occurred_at: r.occurred_at, device_id: r.device_id });
  }
  const dropped = ids.filter((id) => unsent.has(id) || batch.created.has(entityKey(entityType, id)));
  await dropUnsentIn(batch, entityType, dropped);
  const gone = new Set(dropped);
  for (const id of ids) {
    if (gone.has(id) && !hasDerivedLayout(id) && !options.shared?.has(id)) continue;
    const known = new Map<string, ClockRecord>();
    for (const field of [PURGED_FIELD, CREATED_FIELD]) {
      const pending = batch.clocks.get(entityKey(entityType, id, field)) ?? clocks.get(id)?.get(field);
      // The clocks of dropped records went with them.
      if (pending && !(gone.has(id) && field === CREATED_FIELD && pending.device_id === (await getDeviceId()))) {
        known.set(field, pending);
      }
    }
    await logChangesIn(batch, entityType, id, { [PURGED_FIELD]: options.value ?? "1" }, known);
  }
}

/** logPurgedIn as a write of its own. */
export function logPurged(entityType: EntityType, id: string): Promise<void> {
  return write((batch) => logPurgedIn(batch, entityType, id));
}

// ---------------------------------------------------------------------------
// The queue for the sync engine
// ---------------------------------------------------------------------------

// A queued record of a new task that has no title yet waits until the task
// gets one, or until a checklist item, comment or attachment hangs on it
// (soft-deleted ones count): those children need the task on the receiving
// device. A title of blanks is a title.
const HELD_BACK =
  "q.entity_type = 'task' " +
  "AND EXISTS (SELECT 1 FROM tasks t WHERE t.id = q.entity_id AND t.title = '') " +
  "AND EXISTS (SELECT 1 FROM change_queue c " +
  "WHERE c.entity_type = 'task' AND c.entity_id = q.entity_id AND c.field = 'created') " +
  "AND NOT EXISTS (SELECT 1 FROM checklist_items i WHERE i.task_id = q.entity_id) " +
  "AND NOT EXISTS (SELECT 1 FROM comments m WHERE m.task_id = q.entity_id) " +
  "AND NOT EXISTS (SELECT 1 FROM attachments a WHERE a.attachable_type = 'task' AND a.attachable_id = q.entity_id)";

/** Up to `limit` queued records in queue order, held-back ones left out. */
export async function pendingChanges(limit: number = PENDING_BATCH): Promise<QueuedChange[]> {
  const db = await getDatabase();
  return db.select<QueuedChange>(
    "SELECT q.change_id, q.entity_type, q.entity_id, q.field, q.value, q.occurred_at " +
      `FROM change_queue q WHERE NOT (${HELD_BACK}) ORDER BY q.seq LIMIT $1`,
    [limit],
  );
}

/**
 * The push's next batch, marked in flight as it is read. Both happen in one
 * turn of the page's write queue, so a write that decides from the queue (a
 * purge dropping a creation it takes for unsent) lands wholly before the
 * read or decides after the marking, never in between.
 */
export function takePendingChanges(limit: number = PENDING_BATCH): Promise<QueuedChange[]> {
  return queued(async () => {
    const batch = await pendingChanges(limit);
    markInFlight(batch.map((change) => change.change_id));
    return batch;
  });
}

/** Number of queued records, held-back ones included. */
export async function countQueue(): Promise<number> {
  const db = await getDatabase();
  const rows = await db.select<{ n: number }>("SELECT COUNT(*) AS n FROM change_queue");
  return rows[0]?.n ?? 0;
}

/** Number of held-back records. */
export async function countHeldBack(): Promise<number> {
  const db = await getDatabase();
  const rows = await db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM change_queue q WHERE ${HELD_BACK}`);
  return rows[0]?.n ?? 0;
}

/** Deletes the records the server has acknowledged, in one write; an empty list does nothing. */
export async function deleteAcknowledged(changeIds: readonly string[]): Promise<void> {
  if (changeIds.length === 0) return;
  await write(async (batch) => {
    for (let start = 0; start < changeIds.length; start += ACK_CHUNK) {
      const chunk = changeIds.slice(start, start + ACK_CHUNK);
      batch.add(`DELETE FROM change_queue WHERE change_id IN (${placeholders(1, chunk.length)})`, chunk);
    }
  });
}

/** Adds the statement that stores the pull cursor to a write being built (beside the page it follows). */
export function writeCursorIn(batch: Batch, cursor: number): void {
  batch.add(
    "INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, $3) " +
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
    [CURSOR_KEY, String(cursor), nowIso()],
  );
}
