// Applying a page of change rows pulled from the backend service, row by row
// in log order (another device's creation is inserted where it stands), each
// field judged against the local field clock (the later write wins, a tie
// goes to the greater device id). Purges carry their cascades, a task's
// `tags` row sets its whole tag set, and two tasks that came to carry one
// Planner task or one flagged mail are merged the same way on every device.
// Nothing here is written to the change queue: applied changes are never
// sent back.
//
// A page is one write: every decision is made from reads taken before the
// batch is committed, so the module keeps what the page itself has done so
// far (rows it inserted or deleted, values it set, clocks it wrote) beside
// the stored state and consults that first.
//
// Names from the log never reach SQL as text: the table comes from the fixed
// entity map, a column only when the table's own description has it and it
// is neither local to this device nor one of the row stamps. Every value is
// bound.

import type { ClockRecord, EntityType, SyncTable } from "../data/types";
import {
  CREATED_FIELD,
  ENTITY_TABLES,
  KRÄVDA_FÄLT,
  LOKALA_FÄLT,
  PURGED_FIELD,
  TAGS_FIELD,
  changeValueText,
  clockWins,
  columnDefaults,
  getDeviceId,
  logPurgedIn,
  normalizeTimestamp,
  tagSetValue,
  writeFieldClockIn,
} from "../store/changeLog";
import { nowIso } from "../store/db";
import { getDatabase } from "../store/db";
import { derivedId, derivedIdKindOfColumn } from "../store/derivedIds";
import { mergeTasksIn } from "../store/external";
import {
  type ParkedChange,
  parentOfNew,
  parkedChildren,
  parkedFamily,
  parkedKey,
  parkedOf,
  parkIn,
  readParked,
  unparkIn,
} from "../store/parked";
import { plannerTaskIdOfAttachment, queueCloudDeletionsIn } from "../store/purge";
import { readTagMerges, TAG_MERGE_KEY } from "../store/targets";
import { type Batch, entityKey, write } from "../store/writes";

/** A change row as the backend service hands it out. */
export interface BackendChange extends ParkedChange {
  version: number;
}

export interface ApplyReport {
  applied: number;
  created: number;
  purged: number;
  own: number;
  stale: number;
  merged: number;
  unknown: number;
}

export interface ApplyResult {
  report: ApplyReport;
  /** The version of the last row used, or null when none could be used. */
  cursor: number | null;
  /** Rows passed over because they can never be applied, each said in words. */
  refused: string[];
}

export function emptyApplyReport(): ApplyReport {
  return { applied: 0, created: 0, purged: 0, own: 0, stale: 0, merged: 0, unknown: 0 };
}

/** Reference columns whose value must name an existing row before it is set. */
const REFERENCES: Partial<Record<SyncTable, Readonly<Record<string, SyncTable>>>> = {
  projects: { area_id: "areas" },
  headings: { project_id: "projects" },
  tasks: { project_id: "projects", heading_id: "headings", area_id: "areas", repeat_parent_id: "tasks" },
  checklist_items: { task_id: "tasks" },
  comments: { task_id: "tasks" },
};

/** The parent a new row needs, by table. */
const PARENT_COLUMN: Partial<Record<SyncTable, { column: string; table: SyncTable }>> = {
  headings: { column: "project_id", table: "projects" },
  checklist_items: { column: "task_id", table: "tasks" },
  comments: { column: "task_id", table: "tasks" },
};

/** Owners an attachment may hang on. */
const ATTACHABLE_TABLES: Readonly<Record<string, SyncTable>> = {
  task: "tasks",
  project: "projects",
  heading: "headings",
  comment: "comments",
};

const ROW_STAMPS: ReadonlySet<string> = new Set(["id", "created_at", "updated_at"]);

const ENTITY_TYPE_OF = Object.fromEntries(
  Object.entries(ENTITY_TABLES).map(([entityType, table]) => [table, entityType]),
) as Readonly<Record<SyncTable, EntityType>>;

function tableOf(entityType: string): SyncTable | null {
  return Object.hasOwn(ENTITY_TABLES, entityType) ? ENTITY_TABLES[entityType as EntityType] : null;
}

// ---------------------------------------------------------------------------
// Column knowledge
// ---------------------------------------------------------------------------

interface TableColumns {
  columns: ReadonlySet<string>;
  notNull: ReadonlySet<string>;
}

const tableInfo = new Map<SyncTable, Promise<TableColumns>>();

/** The table's columns and its NOT NULL columns, from the database's own description, read once. */
export function tableColumns(table: SyncTable): Promise<TableColumns> {
  let info = tableInfo.get(table);
  if (info === undefined) {
    info = (async () => {
      const db = await getDatabase();
      const rows = await db.select<{ name: string; nn: number }>(
        'SELECT name, "notnull" AS nn FROM pragma_table_info($1) ORDER BY cid',
        [table],
      );
      if (rows.length === 0) throw new Error(`Tabellen ${table} saknas i databasen`);
      return {
        columns: new Set(rows.map((r) => r.name)),
        notNull: new Set(rows.filter((r) => Number(r.nn) === 1).map((r) => r.name)),
      };
    })();
    const pending = info;
    tableInfo.set(table, pending);
    pending.catch(() => {
      if (tableInfo.get(table) === pending) tableInfo.delete(table);
    });
  }
  return info;
}

// ---------------------------------------------------------------------------
// Creations and the cut
// ---------------------------------------------------------------------------

export interface CreationRecord {
  entityType: string;
  id: string;
  position: number;
  occurredAt: string;
  deviceId: string;
  /** The fields the page carries for the entity, a later row replacing an earlier one. */
  fields: Map<string, string | null>;
}

/**
 * Every `created` row of the page with the fields the page carries for its
 * entity. A row deleted for good and made again under the same id (a mail
 * imported again after the trash was emptied) has several creations in one
 * page: each takes the fields written after it, before the entity's next
 * creation or purge, over those the rest of the page carries.
 */
export function collectCreations(rows: readonly BackendChange[]): CreationRecord[] {
  const fieldsOf = new Map<string, Map<string, string | null>>();
  for (const row of rows) {
    if (row.field === CREATED_FIELD) continue;
    const key = entityKey(row.entity_type, row.entity_id);
    let fields = fieldsOf.get(key);
    if (!fields) fieldsOf.set(key, (fields = new Map()));
    fields.set(row.field, row.value);
  }
  const creations: CreationRecord[] = [];
  /** The creation of each entity whose own fields are being gathered, by entity. */
  const open = new Map<string, CreationRecord>();
  rows.forEach((row, position) => {
    const key = entityKey(row.entity_type, row.entity_id);
    if (row.field === CREATED_FIELD) {
      const creation: CreationRecord = {
        entityType: row.entity_type,
        id: row.entity_id,
        position,
        occurredAt: row.occurred_at,
        deviceId: row.device_id,
        fields: new Map(fieldsOf.get(key)),
      };
      creations.push(creation);
      open.set(key, creation);
      return;
    }
    if (row.field === PURGED_FIELD) {
      open.delete(key);
      return;
    }
    open.get(key)?.fields.set(row.field, row.value);
  });
  return creations;
}

function foreignCreations(rows: readonly BackendChange[], device: string): CreationRecord[] {
  return collectCreations(rows).filter((c) => c.deviceId !== device);
}

function missingRequired(creation: CreationRecord): string[] {
  const table = tableOf(creation.entityType);
  if (table === null) return [];
  return KRÄVDA_FÄLT[table].filter((field) => !creation.fields.has(field));
}

/**
 * The rows of a page that can be used now, and the cursor to store after
 * them. With more pages to come, the page ends before the first foreign
 * creation whose required fields are not all on it: they follow on the next.
 */
export function cutPullBatch(
  rows: readonly BackendChange[],
  hasMore: boolean,
  device: string,
): { kept: BackendChange[]; cursor: number | null } {
  if (rows.length === 0) return { kept: [], cursor: null };
  const whole = { kept: [...rows], cursor: rows[rows.length - 1]!.version };
  if (!hasMore) return whole;
  const incomplete = foreignCreations(rows, device).find((c) => missingRequired(c).length > 0);
  if (incomplete === undefined) return whole;
  const p = incomplete.position;
  return { kept: rows.slice(0, p), cursor: p === 0 ? null : rows[p - 1]!.version };
}

// ---------------------------------------------------------------------------
// The page's own state beside the stored one
// ---------------------------------------------------------------------------

type Row = Record<string, unknown>;

/**
 * What the page being applied has done so far, consulted before the
 * database (whose reads show the state before the page's batch).
 */
class PageState {
  /** "table\0id" → whether the row exists after the page's statements so far. */
  readonly exists = new Map<string, boolean>();
  /** "table\0id" → values the page set. */
  readonly values = new Map<string, Map<string, string | null>>();
  /** Clocks read from the database or written by the page, by "type\0id\0field"; null: none. */
  readonly clocks = new Map<string, ClockRecord | null>();

  /**
   * The row written last, not yet added to the batch: a new row's insert, or
   * field updates of a row. A page carries the fields of one entity one after
   * the other, so consecutive updates of one row become one UPDATE, or join
   * the insert of a row the page has just made (compiling and running one
   * statement instead of two, with the same row in the end); any other
   * statement sends it first.
   */
  private pending: {
    table: SyncTable;
    id: string;
    columns: Map<string, unknown>;
    /** The row's updated_at: the last update's time (an insert holds it among its columns). */
    updatedAt: string | null;
    insert: boolean;
  } | null = null;
  /** Clock rows the page writes, sent at its end (nothing in a page reads them back in SQL). */
  private readonly clockRows = new Map<string, [string, string, string, string, string]>();

  constructor(private readonly target: Batch) {}

  /** The page's batch, with the pending update sent first so that statements stay in page order. */
  get batch(): Batch {
    this.flushUpdate();
    return this.target;
  }

  /** Inserts a new row with `columns` (its id and row stamps among them), held back as the pending write. */
  insert(table: SyncTable, id: string, columns: ReadonlyMap<string, unknown>): void {
    this.flushUpdate();
    this.pending = { table, id, columns: new Map(columns), updatedAt: null, insert: true };
  }

  /** Sets one column of a row, joined to the pending write when that is the same row's. */
  update(table: SyncTable, id: string, column: string, value: string | null, updatedAt: string): void {
    const pending = this.pending;
    if (pending !== null && pending.table === table && pending.id === id) {
      pending.columns.delete(column);
      pending.columns.set(column, value);
      if (pending.insert) pending.columns.set("updated_at", updatedAt);
      else pending.updatedAt = updatedAt;
      return;
    }
    this.flushUpdate();
    this.pending = { table, id, columns: new Map([[column, value]]), updatedAt, insert: false };
  }

  private flushUpdate(): void {
    const pending = this.pending;
    if (pending === null) return;
    this.pending = null;
    const names = [...pending.columns.keys()];
    const places = names.map((_, i) => `$${i + 1}`);
    // The column names are the table's own, checked before they were queued.
    if (pending.insert) {
      this.target.add(`INSERT INTO ${pending.table} (${names.join(", ")}) VALUES (${places.join(", ")})`, [
        ...pending.columns.values(),
      ]);
      return;
    }
    this.target.add(
      `UPDATE ${pending.table} SET ${names.map((c, i) => `${c} = ${places[i]}`).join(", ")}, ` +
        `updated_at = $${names.length + 1} WHERE id = $${names.length + 2}`,
      [...pending.columns.values(), pending.updatedAt, pending.id],
    );
  }

  /**
   * Sends what is still held back: the pending update, then the page's clock
   * rows (one upsert each: measured cheaper than one statement over a JSON
   * list once the clock table has grown).
   */
  finish(): void {
    this.flushUpdate();
    for (const [entityType, id, field, occurredAt, deviceId] of this.clockRows.values()) {
      writeFieldClockIn(this.target, entityType as EntityType, id, field, { occurred_at: occurredAt, device_id: deviceId });
    }
    this.clockRows.clear();
  }

  async rowExists(table: SyncTable, id: string | null | undefined): Promise<boolean> {
    if (id === null || id === undefined || id === "") return false;
    const key = entityKey(table, id);
    const known = this.exists.get(key);
    if (known !== undefined) return known;
    const db = await getDatabase();
    const found = await db.select(`SELECT 1 AS found FROM ${table} WHERE id = $1`, [id]);
    this.exists.set(key, found.length > 0);
    return found.length > 0;
  }

  /** Reads in one query whether each of `ids` exists in `table`. */
  async preloadExistence(table: SyncTable, ids: readonly string[]): Promise<void> {
    const unknown = [...new Set(ids)].filter((id) => !this.exists.has(entityKey(table, id)));
    if (unknown.length === 0) return;
    const db = await getDatabase();
    const found = await db.select<{ id: string }>(
      `SELECT id FROM ${table} WHERE id IN (SELECT value FROM json_each($1))`,
      [JSON.stringify(unknown)],
    );
    const present = new Set(found.map((r) => r.id));
    for (const id of unknown) this.exists.set(entityKey(table, id), present.has(id));
  }

  /** Reads the stored clocks of every entity of the page in one query. */
  async preloadClocks(rows: readonly BackendChange[]): Promise<void> {
    const entities = new Map<string, [string, string]>();
    for (const row of rows) {
      entities.set(entityKey(row.entity_type, row.entity_id), [row.entity_type, row.entity_id]);
      this.clocks.set(entityKey(row.entity_type, row.entity_id, row.field), null);
    }
    if (entities.size === 0) return;
    const db = await getDatabase();
    const stored = await db.select<ClockRecord & { entity_type: string; entity_id: string; field: string }>(
      "SELECT c.entity_type, c.entity_id, c.field, c.occurred_at, c.device_id FROM field_clock c " +
        "JOIN (SELECT json_extract(value, '$[0]') AS t, json_extract(value, '$[1]') AS i FROM json_each($1)) e " +
        "ON c.entity_type = e.t AND c.entity_id = e.i",
      [JSON.stringify([...entities.values()])],
    );
    for (const c of stored) {
      this.clocks.set(entityKey(c.entity_type, c.entity_id, c.field), {
        occurred_at: c.occurred_at,
        device_id: c.device_id,
      });
    }
  }

  /** A clock of the page or the stored one; null when there is none. */
  async readClock(entityType: string, id: string, field: string): Promise<ClockRecord | null> {
    const key = entityKey(entityType, id, field);
    const known = this.clocks.get(key);
    if (known !== undefined) return known;
    const db = await getDatabase();
    const found = await db.select<ClockRecord>(
      "SELECT occurred_at, device_id FROM field_clock WHERE entity_type = $1 AND entity_id = $2 AND field = $3",
      [entityType, id, field],
    );
    const clock = found[0] ? { occurred_at: found[0].occurred_at, device_id: found[0].device_id } : null;
    this.clocks.set(key, clock);
    return clock;
  }

  /**
   * The clock of the row's creation when the row was deleted for good and
   * made again after that; null otherwise. Changes and children older than
   * that creation belong to the row that is gone.
   */
  async remadeAt(entityType: string, id: string): Promise<ClockRecord | null> {
    const purged = await this.readClock(entityType, id, PURGED_FIELD);
    if (purged === null) return null;
    const created = await this.readClock(entityType, id, CREATED_FIELD);
    return created !== null && clockWins(created, purged) ? created : null;
  }

  /** Whether a purge of the row has been applied here or written by this device (its clock stays for good). */
  async wasPurged(table: SyncTable, id: string): Promise<boolean> {
    const entityType = ENTITY_TYPE_OF[table];
    const key = entityKey(entityType, id, PURGED_FIELD);
    const known = this.clocks.get(key);
    if (known !== undefined) return known !== null;
    const db = await getDatabase();
    const found = await db.select(
      "SELECT 1 AS found FROM field_clock WHERE entity_type = $1 AND entity_id = $2 AND field = $3",
      [entityType, id, PURGED_FIELD],
    );
    return found.length > 0;
  }

  clock(entityType: string, id: string, field: string): ClockRecord | null {
    return this.clocks.get(entityKey(entityType, id, field)) ?? null;
  }

  setClock(entityType: EntityType, id: string, field: string, clock: ClockRecord): void {
    const key = entityKey(entityType, id, field);
    this.clockRows.set(key, [entityType, id, field, clock.occurred_at, clock.device_id]);
    this.target.clocks.set(key, clock);
    this.clocks.set(key, clock);
  }

  setValue(table: SyncTable, id: string, column: string, value: string | null): void {
    const key = entityKey(table, id);
    let values = this.values.get(key);
    if (!values) this.values.set(key, (values = new Map()));
    values.set(column, value);
  }

  removed(table: SyncTable, id: string): void {
    this.exists.set(entityKey(table, id), false);
  }

  /** Changes held for rows that are not here, read once, with what the page holds and lets go. */
  private held: Map<string, ParkedChange> | null = null;

  async parked(): Promise<Map<string, ParkedChange>> {
    if (this.held === null) this.held = await readParked();
    return this.held;
  }

  async park(row: ParkedChange): Promise<void> {
    const { entity_type, entity_id, field, value, occurred_at, device_id } = row;
    const change = { entity_type, entity_id, field, value, occurred_at, device_id };
    (await this.parked()).set(parkedKey(entity_type, entity_id, field), change);
    parkIn(this.batch, change);
  }

  async unpark(change: ParkedChange): Promise<void> {
    (await this.parked()).delete(parkedKey(change.entity_type, change.entity_id, change.field));
    unparkIn(this.batch, change);
  }

  /** Tags merged into another (loser → winner), made or learnt by this page or read from the stored ones. */
  private readonly tagMerges = new Map<string, string | null>();
  /** Tag merges this page made or learnt. */
  merges = 0;

  /** Remembers that `loser` went into `winner`, for this page and, stored, for every later one. */
  recordTagMerge(loser: string, winner: string): void {
    this.tagMerges.set(loser, winner);
    this.batch.add(
      "INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, $3) " +
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
      [TAG_MERGE_KEY + loser, winner, nowIso()],
    );
  }

  /**
   * The tag ids with each merged tag replaced by the tag it went into (over
   * as many merges as it took), without repeats.
   */
  async resolveTags(ids: readonly string[]): Promise<string[]> {
    let current = [...new Set(ids)];
    for (let hop = 0; hop < 16; hop += 1) {
      const unread = current.filter((id) => !this.tagMerges.has(id));
      if (unread.length > 0) {
        const found = await readTagMerges(unread);
        for (const id of unread) this.tagMerges.set(id, found.get(id) ?? null);
      }
      const next = [...new Set(current.map((id) => this.tagMerges.get(id) ?? id))];
      if (next.length === current.length && next.every((id, i) => id === current[i])) return next;
      current = next;
    }
    return current;
  }

  /** A tag's name and trash time after the page's statements so far; null when it does not exist. */
  async tagNow(id: string): Promise<{ name: string | null; deleted_at: string | null } | null> {
    if (!(await this.rowExists("tags", id))) return null;
    const db = await getDatabase();
    const stored = (await db.select<Row>("SELECT name, deleted_at FROM tags WHERE id = $1", [id]))[0] ?? {};
    const own = this.values.get(entityKey("tags", id));
    const pick = (column: string) =>
      own?.has(column) ? (own.get(column) ?? null) : ((stored[column] as string | null | undefined) ?? null);
    return { name: pick("name"), deleted_at: pick("deleted_at") };
  }

  /** The live tags named exactly `name` after the page's statements so far, `except` left out. */
  async liveTagsNamed(name: string, except: string): Promise<string[]> {
    const db = await getDatabase();
    const candidates = new Set(
      (await db.select<{ id: string }>("SELECT id FROM tags WHERE name = $1 AND deleted_at IS NULL", [name])).map((row) => row.id),
    );
    for (const key of this.values.keys()) {
      const [table, id] = key.split("\u0000") as [string, string];
      if (table === "tags") candidates.add(id);
    }
    candidates.delete(except);
    const live: string[] = [];
    for (const id of candidates) {
      const tag = await this.tagNow(id);
      if (tag !== null && tag.name === name && tag.deleted_at === null) live.push(id);
    }
    return live.sort();
  }

  /**
   * The rows of `table` whose `column` holds `value` after the page's
   * statements so far, with the `extra` columns as they stand then.
   */
  async rowsWhere(table: SyncTable, column: string, value: string, extra: readonly string[]): Promise<Row[]> {
    const db = await getDatabase();
    const names = ["id", column, ...extra];
    const stored = await db.select<Row>(`SELECT ${names.join(", ")} FROM ${table} WHERE ${column} = $1`, [value]);
    const byId = new Map<string, Row>();
    for (const row of stored) byId.set(String(row.id), row);
    for (const [key, values] of this.values) {
      const [t, id] = key.split("\u0000") as [string, string];
      if (t !== table || byId.has(id) || !values.has(column)) continue;
      if (this.exists.get(key) === false) continue;
      const row: Row = { id };
      if (extra.length > 0) {
        const fromDb = await db.select<Row>(`SELECT ${extra.join(", ")} FROM ${table} WHERE id = $1`, [id]);
        Object.assign(row, fromDb[0] ?? {});
      }
      byId.set(id, row);
    }
    const result: Row[] = [];
    for (const [id, row] of byId) {
      const key = entityKey(table, id);
      if (this.exists.get(key) === false) continue;
      const own = this.values.get(key);
      const merged: Row = { ...row };
      if (own) for (const [c, v] of own) if (names.includes(c)) merged[c] = v;
      if (String(merged[column] ?? "") !== value) continue;
      result.push(merged);
    }
    return result;
  }
}

// ---------------------------------------------------------------------------
// Applying
// ---------------------------------------------------------------------------

/**
 * Inserts the row of another device's creation with its required fields;
 * true when a row was inserted. Fails when a required field is not on the
 * page.
 */
export async function sättIn(state: PageState, creation: CreationRecord): Promise<boolean> {
  const table = tableOf(creation.entityType);
  if (table === null) return false;
  if (await state.rowExists(table, creation.id)) return false;
  const missing = missingRequired(creation);
  if (missing.length > 0) {
    throw new Error(`Skapandet av ${creation.entityType} ${creation.id} saknar ${missing.join(", ")} i loggen.`);
  }
  const incoming = { occurred_at: creation.occurredAt, device_id: creation.deviceId };
  if (!(await parentExists(state, table, creation.fields))) {
    await parkCreationWithoutParent(state, creation, incoming);
    return false;
  }
  const parent = parentOfNew(creation.entityType, (name) => creation.fields.get(name));
  if (parent !== null) {
    // Made for the parent's earlier life, before it was deleted for good and made again.
    const remade = await state.remadeAt(parent[0], parent[1]);
    if (remade !== null && !clockWins(incoming, remade)) return false;
  }
  const purged = await state.readClock(creation.entityType, creation.id, PURGED_FIELD);
  // The row was deleted for good later than this creation was made.
  if (purged !== null && !clockWins(incoming, purged)) return false;
  let rivals: string[] = [];
  if (table === "tags") {
    const name = creation.fields.get("name");
    // A tag the page also trashes meets no other: it goes in trashed.
    const trashed = creation.fields.get("deleted_at");
    rivals = typeof name === "string" && !trashed ? await state.liveTagsNamed(name, creation.id) : [];
    if (rivals.length > 0 && rivals[0]! < creation.id) {
      // Another live tag of this name has the smaller id: the new tag goes
      // into it at once, and whatever names the new one later finds it.
      state.setClock(creation.entityType as EntityType, creation.id, CREATED_FIELD, incoming);
      await mergeTagInto(state, rivals[0]!, creation.id);
      return false;
    }
  }
  const columns = ["id", ...KRÄVDA_FÄLT[table]];
  const values: unknown[] = [creation.id, ...KRÄVDA_FÄLT[table].map((f) => creation.fields.get(f) ?? null)];
  if (table === "attachments") {
    columns.push("cache_state");
    values.push("not_downloaded");
  }
  const trashedTag = table === "tags" ? creation.fields.get("deleted_at") : null;
  if (rivals.length > 0 || trashedTag) {
    // In the trash while the other tags of its name go into it (or for good,
    // when the page trashes it): the index of live names never sees two.
    columns.push("deleted_at");
    values.push(trashedTag || creation.occurredAt);
  }
  columns.push("created_at", "updated_at");
  values.push(creation.occurredAt, creation.occurredAt);
  state.insert(table, creation.id, new Map(columns.map((column, i) => [column, values[i]])));
  state.exists.set(entityKey(table, creation.id), true);
  for (const field of KRÄVDA_FÄLT[table]) state.setValue(table, creation.id, field, creation.fields.get(field) ?? null);
  if (rivals.length > 0) {
    for (const rival of rivals) await mergeTagInto(state, creation.id, rival);
    state.batch.add("UPDATE tags SET deleted_at = NULL WHERE id = $1", [creation.id]);
  }
  if (table === "tags") state.setValue(table, creation.id, "deleted_at", rivals.length > 0 ? null : (trashedTag ?? null));
  return true;
}

/**
 * Two live tags of one name become one, the same way on every device: the
 * loser's links move to the winner (the tag with the smaller id, which
 * keeps its own name, colour and place) and the loser is deleted for good.
 * The deletion is recorded with the winner's id as its value, so that
 * devices that never saw both under one name follow, and what arrives later
 * naming the loser finds the winner. Queued tag sets of this device that
 * name the loser are rewritten to the winner.
 */
export async function mergeTagInto(state: PageState, winner: string, loser: string): Promise<void> {
  const b = state.batch;
  b.add(
    "INSERT OR IGNORE INTO task_tags (task_id, tag_id) SELECT task_id, $1 FROM task_tags WHERE tag_id = $2",
    [winner, loser],
  );
  b.add("DELETE FROM task_tags WHERE tag_id = $1", [loser]);
  b.add("DELETE FROM tags WHERE id = $1", [loser]);
  state.removed("tags", loser);
  state.recordTagMerge(loser, winner);
  await rewriteQueuedTagSets(state, loser, winner);
  await logPurgedIn(b, "tag", loser, { value: winner });
  const clock = b.clocks.get(entityKey("tag", loser, PURGED_FIELD));
  if (clock) state.clocks.set(entityKey("tag", loser, PURGED_FIELD), clock);
  state.merges += 1;
}

/** This device's queued tag sets that name `loser` name `winner` instead. */
async function rewriteQueuedTagSets(state: PageState, loser: string, winner: string): Promise<void> {
  const db = await getDatabase();
  const queuedSets = await db.select<{ change_id: string; value: string | null }>(
    "SELECT change_id, value FROM change_queue WHERE entity_type = 'task' AND field = $1 " +
      "AND instr(',' || value || ',', $2) > 0",
    [TAGS_FIELD, `,${loser},`],
  );
  for (const record of queuedSets) {
    const ids = (record.value ?? "").split(",").filter((id) => id !== "").map((id) => (id === loser ? winner : id));
    state.batch.add("UPDATE change_queue SET value = $1 WHERE change_id = $2", [tagSetValue(ids), record.change_id]);
  }
}

/**
 * A tag about to be named `name` and live (by a rename or a restore) meets
 * the live tags of that name: the one with the smallest id stays. True when
 * the tag itself went into another, so the change has nothing left to set.
 */
async function meetTagsOfName(state: PageState, id: string, field: string, value: string | null): Promise<boolean> {
  const tag = await state.tagNow(id);
  if (tag === null) return false;
  const name = field === "name" ? value : tag.name;
  const deletedAt = field === "deleted_at" ? value : tag.deleted_at;
  if (name === null || deletedAt !== null) return false;
  const rivals = await state.liveTagsNamed(name, id);
  if (rivals.length === 0) return false;
  if (rivals[0]! < id) {
    await mergeTagInto(state, rivals[0]!, id);
    return true;
  }
  for (const rival of rivals) await mergeTagInto(state, id, rival);
  return false;
}

async function parentExists(
  state: PageState,
  table: SyncTable,
  fields: ReadonlyMap<string, string | null>,
): Promise<boolean> {
  if (table === "attachments") {
    const type = fields.get("attachable_type");
    const owner = type !== null && type !== undefined && Object.hasOwn(ATTACHABLE_TABLES, type) ? ATTACHABLE_TABLES[type]! : null;
    return owner !== null && state.rowExists(owner, fields.get("attachable_id"));
  }
  const parent = PARENT_COLUMN[table];
  return parent === undefined || state.rowExists(parent.table, fields.get(parent.column));
}

/**
 * Deletes an entity and what goes with it; no change rows, the clocks stay.
 * A tag's purge whose value names another tag is a merge made on another
 * device: the links move to that tag first.
 */
export async function purgeEntity(
  state: PageState,
  table: SyncTable,
  id: string,
  entityType: EntityType,
  value: string | null = "1",
): Promise<void> {
  if (table === "tags" && value !== null && value !== "1" && value !== id) {
    const [winner] = await state.resolveTags([value]);
    if (winner !== undefined && winner !== id) {
      if (await state.rowExists("tags", id)) {
        state.batch.add(
          "INSERT OR IGNORE INTO task_tags (task_id, tag_id) SELECT task_id, $1 FROM task_tags WHERE tag_id = $2 " +
            "AND EXISTS (SELECT 1 FROM tags WHERE id = $1)",
          [winner, id],
        );
      }
      state.recordTagMerge(id, winner);
      await rewriteQueuedTagSets(state, id, winner);
    }
  }
  const b = state.batch;
  const db = await getDatabase();
  // This device's changes to the row still waiting to be sent go with it,
  // and so do their clocks: nobody else will ever hear of them, and a clock
  // kept would judge the row's next creation against a value that is gone.
  const unsent = await db.select<{ field: string }>(
    "SELECT field FROM change_queue WHERE entity_type = $1 AND entity_id = $2 AND field NOT IN ($3, $4)",
    [entityType, id, CREATED_FIELD, PURGED_FIELD],
  );
  if (unsent.length > 0) {
    const device = await getDeviceId();
    b.add(
      "DELETE FROM field_clock WHERE entity_type = $1 AND entity_id = $2 AND device_id = $3 AND field IN " +
        "(SELECT field FROM change_queue WHERE entity_type = $1 AND entity_id = $2 AND field NOT IN ($4, $5))",
      [entityType, id, device, CREATED_FIELD, PURGED_FIELD],
    );
    for (const { field } of unsent) {
      if ((await state.readClock(entityType, id, field))?.device_id === device) {
        state.clocks.set(entityKey(entityType, id, field), null);
      }
    }
  }
  b.add("DELETE FROM change_queue WHERE entity_type = $1 AND entity_id = $2", [entityType, id]);
  const gone = async (child: SyncTable, query: string) => {
    for (const row of await db.select<{ id: string }>(query, [id])) state.removed(child, row.id);
  };
  switch (table) {
    case "tasks":
      await gone("checklist_items", "SELECT id FROM checklist_items WHERE task_id = $1");
      await gone("comments", "SELECT id FROM comments WHERE task_id = $1");
      b.add("DELETE FROM checklist_items WHERE task_id = $1", [id]);
      b.add("DELETE FROM task_tags WHERE task_id = $1", [id]);
      b.add(
        "DELETE FROM attachments WHERE attachable_type = 'comment' AND attachable_id IN " +
          "(SELECT id FROM comments WHERE task_id = $1)",
        [id],
      );
      b.add("DELETE FROM comments WHERE task_id = $1", [id]);
      b.add("DELETE FROM attachments WHERE attachable_type = 'task' AND attachable_id = $1", [id]);
      b.add("UPDATE tasks SET repeat_parent_id = NULL WHERE repeat_parent_id = $1", [id]);
      break;
    case "projects":
      await gone("headings", "SELECT id FROM headings WHERE project_id = $1");
      b.add(
        "UPDATE tasks SET heading_id = NULL WHERE heading_id IN (SELECT id FROM headings WHERE project_id = $1)",
        [id],
      );
      b.add("DELETE FROM headings WHERE project_id = $1", [id]);
      b.add("UPDATE tasks SET project_id = NULL WHERE project_id = $1", [id]);
      break;
    case "headings":
      b.add("UPDATE tasks SET heading_id = NULL WHERE heading_id = $1", [id]);
      break;
    case "areas":
      b.add("UPDATE projects SET area_id = NULL WHERE area_id = $1", [id]);
      b.add("UPDATE tasks SET area_id = NULL WHERE area_id = $1", [id]);
      break;
    case "tags":
      b.add("DELETE FROM task_tags WHERE tag_id = $1", [id]);
      break;
    case "comments":
      b.add("DELETE FROM attachments WHERE attachable_type = 'comment' AND attachable_id = $1", [id]);
      break;
    default:
      break;
  }
  b.add(`DELETE FROM ${table} WHERE id = $1`, [id]);
  state.removed(table, id);
}

/**
 * Leaves a row as its creation at `created` made it: fields written before
 * that creation go back to their defaults, a task's children made before it
 * are deleted with what hangs on them, and a tag set written before it is
 * emptied. Fields that were never logged (a Planner task's own) stay.
 */
async function resetToCreation(
  state: PageState,
  table: SyncTable,
  entityType: EntityType,
  id: string,
  created: ClockRecord,
): Promise<void> {
  const db = await getDatabase();
  const older = (clock: ClockRecord | null) => clock !== null && !clockWins(clock, created);
  if (table === "tasks") {
    const children = async (childType: EntityType, query: string) => {
      const found = await db.select<{ id: string }>(query, [id]);
      const gone: string[] = [];
      for (const child of found) if (older(await state.readClock(childType, child.id, CREATED_FIELD))) gone.push(child.id);
      return gone;
    };
    for (const comment of await children("comment", "SELECT id FROM comments WHERE task_id = $1")) {
      await purgeEntity(state, "comments", comment, "comment");
    }
    for (const item of await children("checklist_item", "SELECT id FROM checklist_items WHERE task_id = $1")) {
      await purgeEntity(state, "checklist_items", item, "checklist_item");
    }
    const attachments = "SELECT id FROM attachments WHERE attachable_type = 'task' AND attachable_id = $1";
    for (const attachment of await children("attachment", attachments)) {
      await purgeEntity(state, "attachments", attachment, "attachment");
    }
    if (older(await state.readClock(entityType, id, TAGS_FIELD))) {
      state.batch.add("DELETE FROM task_tags WHERE task_id = $1", [id]);
    }
    // Completed copies that pointed at the earlier life lose the pointer, as
    // they did where the purge was carried out.
    for (const copy of await db.select<{ id: string }>("SELECT id FROM tasks WHERE repeat_parent_id = $1", [id])) {
      if (older(await state.readClock(entityType, copy.id, "repeat_parent_id"))) {
        state.update("tasks", copy.id, "repeat_parent_id", null, created.occurred_at);
        state.setValue("tasks", copy.id, "repeat_parent_id", null);
      }
    }
  }
  const { columns, notNull } = await tableColumns(table);
  const defaults = await columnDefaults(table);
  for (const column of columns) {
    if (ROW_STAMPS.has(column) || LOKALA_FÄLT.has(column)) continue;
    if (!older(await state.readClock(entityType, id, column))) continue;
    const value = defaults[column] ?? null;
    if (value === null && notNull.has(column)) continue;
    state.update(table, id, column, value, created.occurred_at);
    state.setValue(table, id, column, value);
  }
}

/** Sets a task's tag set from a `tags` value; false when the task does not exist. */
export async function applyRemoteTags(state: PageState, taskId: string, value: string | null): Promise<boolean> {
  if (!(await state.rowExists("tasks", taskId))) return false;
  const ids = await state.resolveTags((value ?? "").split(",").filter((id) => id !== ""));
  state.setValue("tasks", taskId, TAGS_FIELD, tagSetValue(ids));
  if (ids.length === 0) {
    state.batch.add("DELETE FROM task_tags WHERE task_id = $1", [taskId]);
    return true;
  }
  const list = JSON.stringify(ids);
  state.batch.add(
    "DELETE FROM task_tags WHERE task_id = $1 AND tag_id NOT IN (SELECT value FROM json_each($2))",
    [taskId, list],
  );
  state.batch.add(
    "INSERT OR IGNORE INTO task_tags (task_id, tag_id) " +
      "SELECT $1, id FROM tags WHERE id IN (SELECT value FROM json_each($2))",
    [taskId, list],
  );
  return true;
}

/**
 * Merges the tasks that carry the same Planner task or flagged mail into
 * one: the one with the derived id, else the one with the smallest id.
 */
export async function mergeDuplicateTasks(
  state: PageState,
  taskId: string,
  column: "planner_task_id" | "todo_external_id",
  value: string,
): Promise<boolean> {
  const rows = await state.rowsWhere("tasks", column, value, ["planner_task_id"]);
  const others = rows.map((r) => String(r.id)).filter((id) => id !== taskId);
  if (others.length === 0) return false;
  const derived = await derivedId(derivedIdKindOfColumn[column], value);
  const plannerOf = new Map(rows.map((r) => [String(r.id), (r.planner_task_id as string | null) ?? null]));
  if (column === "planner_task_id") plannerOf.set(taskId, value);
  let winner = taskId;
  for (const u of others) {
    const next = u === derived ? u : winner === derived || winner < u ? winner : u;
    const loser = next === winner ? u : winner;
    await mergeTasksIn(state.batch, next, loser, { planner_task_id: plannerOf.get(next) ?? null });
    state.removed("tasks", loser);
    winner = next;
  }
  return true;
}

/** Of two checklist items of one task with one Planner item id, deletes the one with the greater id. */
export async function dedupeChecklistItem(state: PageState, itemId: string, plannerItemId: string): Promise<boolean> {
  const mine = await state.rowsWhere("checklist_items", "planner_item_id", plannerItemId, ["task_id"]);
  const self = mine.find((r) => r.id === itemId);
  let taskId = self?.task_id;
  if (taskId === undefined) {
    const db = await getDatabase();
    taskId = (await db.select<Row>("SELECT task_id FROM checklist_items WHERE id = $1", [itemId]))[0]?.task_id;
  }
  const others = mine.filter((r) => r.id !== itemId && r.task_id === taskId).map((r) => String(r.id));
  if (others.length === 0) return false;
  for (const other of others) {
    const loser = itemId > other ? itemId : other;
    state.batch.add("DELETE FROM checklist_items WHERE id = $1", [loser]);
    state.removed("checklist_items", loser);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Changes held for a row deleted for good that may be made again
// ---------------------------------------------------------------------------

/** Entities another device may make again under the same id (tasks of mails and captures), and what hangs on them. */
const PARKABLE: ReadonlySet<string> = new Set(["task", "comment", "checklist_item", "attachment"]);

function clockOf(row: { occurred_at: string; device_id: string }): ClockRecord {
  return { occurred_at: row.occurred_at, device_id: row.device_id };
}

/**
 * Whether a change for a row that is not here may still find it: the row was
 * deleted for good before the change was made (another device may make it
 * again, earlier than the change), or its creation is held for its parent.
 */
async function mayComeBack(state: PageState, row: BackendChange): Promise<boolean> {
  if (!PARKABLE.has(row.entity_type)) return false;
  if ((await state.parked()).has(parkedKey(row.entity_type, row.entity_id, CREATED_FIELD))) return true;
  const purged = await state.readClock(row.entity_type, row.entity_id, PURGED_FIELD);
  return purged !== null && clockWins(clockOf(row), purged);
}

/** A new row whose parent is not here is held when the parent was deleted for good before it was made. */
async function parkCreationWithoutParent(state: PageState, creation: CreationRecord, made: ClockRecord): Promise<void> {
  const parent = parentOfNew(creation.entityType, (name) => creation.fields.get(name));
  if (parent === null || !PARKABLE.has(creation.entityType)) return;
  const parentHeld = (await state.parked()).has(parkedKey(parent[0], parent[1], CREATED_FIELD));
  const purged = await state.readClock(parent[0], parent[1], PURGED_FIELD);
  if (!parentHeld && (purged === null || !clockWins(made, purged))) return;
  await state.park({ entity_type: creation.entityType, entity_id: creation.id, field: CREATED_FIELD, value: "1", ...made });
}

/**
 * Before a purge takes a row: what was written to it later than the purge
 * (by a device not yet told of it) is held, fields and the children made
 * later, in case the row is made again earlier than those changes. With
 * `whole` (a child), its creation is held too. This device's own changes
 * still queued for the row go with the purge and are not held.
 */
async function parkWhatOutlives(
  state: PageState,
  table: SyncTable,
  entityType: EntityType,
  id: string,
  purge: ClockRecord,
  whole: boolean,
): Promise<void> {
  if (!PARKABLE.has(entityType) || !(await state.rowExists(table, id))) return;
  const outlives = (clock: ClockRecord | null): clock is ClockRecord => clock !== null && clockWins(clock, purge);
  const db = await getDatabase();
  const stored = (await db.select<Row>(`SELECT * FROM ${table} WHERE id = $1`, [id]))[0] ?? {};
  const own = state.values.get(entityKey(table, id));
  const valueOf = async (column: string): Promise<string | null> => {
    if (own?.has(column)) return own.get(column) ?? null;
    if (column !== TAGS_FIELD) return changeValueText(stored[column]);
    const links = await db.select<{ tag_id: string }>("SELECT tag_id FROM task_tags WHERE task_id = $1", [id]);
    return tagSetValue(links.map((link) => link.tag_id));
  };
  const queued = whole
    ? new Set<string>()
    : new Set(
        (
          await db.select<{ field: string }>("SELECT field FROM change_queue WHERE entity_type = $1 AND entity_id = $2", [
            entityType,
            id,
          ])
        ).map((r) => r.field),
      );
  const fields = [...(await tableColumns(table)).columns].filter((c) => !ROW_STAMPS.has(c) && !LOKALA_FÄLT.has(c));
  if (table === "tasks") fields.push(TAGS_FIELD);
  if (whole) fields.push(CREATED_FIELD);
  for (const field of fields) {
    const clock = await state.readClock(entityType, id, field);
    if (!outlives(clock) || queued.has(field)) continue;
    const value = field === CREATED_FIELD ? "1" : await valueOf(field);
    await state.park({ entity_type: entityType, entity_id: id, field, value, ...clock });
  }
  const children: [SyncTable, EntityType, string][] = [];
  if (table === "tasks") {
    for (const child of ["comments", "checklist_items"] as const) {
      for (const row of await state.rowsWhere(child, "task_id", id, [])) children.push([child, ENTITY_TYPE_OF[child], String(row.id)]);
    }
  }
  if (Object.hasOwn(ATTACHABLE_TABLES, entityType)) {
    for (const row of await state.rowsWhere("attachments", "attachable_id", id, ["attachable_type"])) {
      if (row.attachable_type === entityType) children.push(["attachments", "attachment", String(row.id)]);
    }
  }
  for (const [childTable, childType, childId] of children) {
    if (outlives(await state.readClock(childType, childId, CREATED_FIELD))) {
      await parkWhatOutlives(state, childTable, childType, childId, purge, true);
    }
  }
}

/** After a purge: what is held for the row, or hangs on it, and is older than the purge is let go. */
async function releaseOlderThan(state: PageState, entityType: string, id: string, purge: ClockRecord): Promise<void> {
  const held = await state.parked();
  for (const change of parkedOf(held, entityType, id)) {
    if (!clockWins(clockOf(change), purge)) await state.unpark(change);
  }
  for (const [childType, childId] of parkedChildren(held, entityType, id)) {
    const made = held.get(parkedKey(childType, childId, CREATED_FIELD));
    if (made !== undefined && clockWins(clockOf(made), purge)) continue;
    for (const change of parkedFamily(held, childType, childId)) await state.unpark(change);
  }
}

/**
 * A row made again here (by a pulled creation at `created`): the changes
 * held for it that are later than the creation are applied, and the
 * children held for it are made with theirs; the rest is let go.
 */
async function replayParked(
  state: PageState,
  entityType: string,
  id: string,
  created: ClockRecord,
  report: ApplyReport,
): Promise<void> {
  const table = tableOf(entityType);
  const held = await state.parked();
  if (table === null) return;
  for (const change of parkedOf(held, entityType, id)) {
    await state.unpark(change);
    const clock = clockOf(change);
    if (change.field === CREATED_FIELD || !clockWins(clock, created)) continue;
    const current = await state.readClock(entityType, id, change.field);
    if (current !== null && !clockWins(clock, current)) continue;
    if (await applyFieldChange(state, table, { ...change, version: 0 }, report)) {
      state.setClock(entityType as EntityType, id, change.field, clock);
    }
  }
  for (const [childType, childId] of parkedChildren(held, entityType, id)) {
    const family = parkedOf(held, childType, childId);
    const marker = family.find((c) => c.field === CREATED_FIELD)!;
    const creation: CreationRecord = {
      entityType: childType,
      id: childId,
      position: -1,
      occurredAt: marker.occurred_at,
      deviceId: marker.device_id,
      fields: new Map(family.filter((c) => c.field !== CREATED_FIELD).map((c) => [c.field, c.value])),
    };
    if (missingRequired(creation).length === 0 && (await sättIn(state, creation))) {
      report.created += 1;
      state.setClock(childType as EntityType, childId, CREATED_FIELD, clockOf(marker));
      await replayParked(state, childType, childId, clockOf(marker), report);
    } else {
      for (const change of parkedFamily(held, childType, childId)) await state.unpark(change);
    }
  }
}

/** Applies one field row; true when it was dealt with, false when refused. */
export async function applyFieldChange(
  state: PageState,
  table: SyncTable,
  row: BackendChange,
  report: ApplyReport,
): Promise<boolean> {
  const entityType = row.entity_type as EntityType;
  if (row.field === CREATED_FIELD) return true;
  if (row.field === PURGED_FIELD) {
    const purge = clockOf(row);
    await parkWhatOutlives(state, table, entityType, row.entity_id, purge, false);
    await purgeEntity(state, table, row.entity_id, entityType, row.value);
    await releaseOlderThan(state, entityType, row.entity_id, purge);
    report.purged += 1;
    return true;
  }
  if (table === "tasks" && row.field === TAGS_FIELD) {
    if (await applyRemoteTags(state, row.entity_id, row.value)) report.applied += 1;
    else if (await mayComeBack(state, row)) await state.park(row);
    return true;
  }
  const { columns, notNull } = await tableColumns(table);
  const field = row.field;
  if (LOKALA_FÄLT.has(field) || ROW_STAMPS.has(field) || !columns.has(field)) return false;
  if (row.value === null && notNull.has(field)) return false;
  if (!(await state.rowExists(table, row.entity_id)) && (await mayComeBack(state, row))) {
    // Judged when the row is made again, against what stands then.
    await state.park(row);
    return true;
  }
  let value = row.value;
  const target = REFERENCES[table]?.[field];
  if (value !== null && target !== undefined && !(await state.rowExists(target, value))) {
    // A pointer at a row deleted for good is cleared, as the deletion's
    // clean-up clears the pointers it finds: a task moved into a project that
    // another device deleted meanwhile ends without project on every device,
    // whichever of the two arrives first.
    if (notNull.has(field) || !(await state.wasPurged(target, value))) return false;
    value = null;
  } else if (value !== null && target !== undefined && !notNull.has(field)) {
    // A pointer older than its target's new creation (the target was deleted
    // for good and made again) pointed at the row that is gone: cleared, as
    // where it arrived while the target was missing.
    const remade = await state.remadeAt(ENTITY_TYPE_OF[target], value);
    if (remade !== null && !clockWins({ occurred_at: row.occurred_at, device_id: row.device_id }, remade)) value = null;
  }

  if (!(await state.rowExists(table, row.entity_id))) return true;
  if (table === "tags" && (field === "name" || field === "deleted_at")) {
    if (await meetTagsOfName(state, row.entity_id, field, value)) return true;
  }
  state.update(table, row.entity_id, field, value, row.occurred_at);
  state.setValue(table, row.entity_id, field, value);
  report.applied += 1;
  if (value !== null && value !== "") {
    if (table === "tasks" && (field === "planner_task_id" || field === "todo_external_id")) {
      // A task linked to Planner shows as Planner's from the moment it is
      // linked here: its source fields never travel, each device sets them.
      if (field === "planner_task_id") {
        state.update(table, row.entity_id, "source_type", "planner", row.occurred_at);
        state.setValue(table, row.entity_id, "source_type", "planner");
      }
      if (await mergeDuplicateTasks(state, row.entity_id, field, value)) report.merged += 1;
    } else if (table === "checklist_items" && field === "planner_item_id") {
      if (await dedupeChecklistItem(state, row.entity_id, value)) report.merged += 1;
    }
  }
  return true;
}

/**
 * Whether this device's own change may have been lost here: a change to a
 * row deleted for good and made again elsewhere, written later than the new
 * creation (on a device whose clock runs ahead), was wiped here with the row
 * by the purge while every other device applies it to the new row. Such a
 * change is judged like any other (applied again, it writes the same value).
 */
async function ownChangeLost(state: PageState, row: BackendChange): Promise<boolean> {
  if (row.field === CREATED_FIELD || row.field === PURGED_FIELD || tableOf(row.entity_type) === null) return false;
  const remade = await state.remadeAt(row.entity_type, row.entity_id);
  return remade !== null && clockWins({ occurred_at: row.occurred_at, device_id: row.device_id }, remade);
}

/** One row of the page: skipped when own, stale when it loses against the local clock, else applied. */
export async function applyRemoteChange(
  state: PageState,
  row: BackendChange,
  device: string,
  report: ApplyReport,
): Promise<void> {
  if (row.device_id === device && !(await ownChangeLost(state, row))) {
    report.own += 1;
    return;
  }
  const table = tableOf(row.entity_type);
  if (table === null) {
    report.unknown += 1;
    return;
  }
  const incoming = { occurred_at: row.occurred_at, device_id: row.device_id };
  const local = state.clock(row.entity_type, row.entity_id, row.field);
  // A creation and a purge of one row are ordered by their clocks too: the
  // later of the two decides whether the row exists, in either order of
  // arrival.
  const rival =
    row.field === CREATED_FIELD ? PURGED_FIELD : row.field === PURGED_FIELD ? CREATED_FIELD : null;
  let other = rival === null ? null : state.clock(row.entity_type, row.entity_id, rival);
  if (rival === null) {
    // A row deleted for good and made again: a change older than the new
    // creation was meant for the row that is gone.
    const created = state.clock(row.entity_type, row.entity_id, CREATED_FIELD);
    const purged = state.clock(row.entity_type, row.entity_id, PURGED_FIELD);
    if (created !== null && purged !== null && clockWins(created, purged)) other = created;
  }
  if (local !== null && !clockWins(incoming, local)) {
    report.stale += 1;
    return;
  }
  if (other !== null && !clockWins(incoming, other)) {
    if (row.field === PURGED_FIELD && (await state.rowExists(table, row.entity_id))) {
      // The row was made again after this purge (elsewhere, by a device that
      // had not heard of it): what the purge took belongs to the row's
      // earlier life and goes here too, as it went where the purge was made.
      await resetToCreation(state, table, row.entity_type as EntityType, row.entity_id, other);
      state.setClock(row.entity_type as EntityType, row.entity_id, PURGED_FIELD, incoming);
    }
    report.stale += 1;
    return;
  }
  if (!(await applyFieldChange(state, table, row, report))) {
    report.unknown += 1;
    return;
  }
  state.setClock(row.entity_type as EntityType, row.entity_id, row.field, incoming);
}

/** A pulled page made ready: its usable rows, the cursor after them and the other devices' creations by position. */
export interface PreparedPage {
  kept: BackendChange[];
  cursor: number | null;
  device: string;
  creations: Map<number, CreationRecord>;
  /** Rows passed over, each said in words. */
  refused: string[];
}

/**
 * Normalises the page's times and cuts it. A row whose time does not parse
 * can never be judged against a clock: it is passed over and reported, the
 * page goes on without it.
 */
export async function preparePage(rows: readonly BackendChange[], hasMore: boolean): Promise<PreparedPage> {
  const device = await getDeviceId();
  const refused: string[] = [];
  if (rows.length === 0) return { kept: [], cursor: null, device, creations: new Map(), refused };
  const normalised: BackendChange[] = [];
  for (const row of rows) {
    try {
      normalised.push({ ...row, occurred_at: normalizeTimestamp(row.occurred_at) });
    } catch (failure) {
      refused.push(`${changeOf(row)} ${row.entity_id} från en annan enhet hoppades över: ${failure instanceof Error ? failure.message : String(failure)}.`);
    }
  }
  const { kept, cursor } = cutPullBatch(normalised, hasMore, device);
  // Passed-over rows after the last one kept are used up too, unless a cut
  // left rows for the following request.
  const through = kept.length === normalised.length ? rows[rows.length - 1]!.version : cursor;
  const creations = new Map(foreignCreations(kept, device).map((c) => [c.position, c]));
  return { kept, cursor: through, device, creations, refused };
}

/**
 * Adds the application of the rows of a prepared page at `positions` (all
 * when none are given) to `batch`, in log order: each creation is inserted
 * where it stands, with the fields the whole page carries for it, so that a
 * row deleted for good and made again in one page ends as the log left it.
 * A creation precedes its own fields and its children in the log.
 */
export async function applyPreparedIn(batch: Batch, page: PreparedPage, positions?: readonly number[]): Promise<ApplyReport> {
  const report = emptyApplyReport();
  const { device, creations } = page;
  const chosen = positions ?? [...page.kept.keys()];
  const rows = chosen.map((position) => page.kept[position]!);
  if (rows.length === 0) return report;

  const state = new PageState(batch);
  const idsByTable = new Map<SyncTable, string[]>();
  for (const row of rows) {
    const table = tableOf(row.entity_type);
    if (table === null || row.device_id === device) continue;
    let ids = idsByTable.get(table);
    if (!ids) idsByTable.set(table, (ids = []));
    ids.push(row.entity_id);
  }
  for (const [table, ids] of idsByTable) await state.preloadExistence(table, ids);
  await state.preloadClocks(rows.filter((row) => row.device_id !== device));

  for (const position of chosen) {
    const creation = creations.get(position);
    const made = creation !== undefined && (await sättIn(state, creation));
    if (made) report.created += 1;
    await applyRemoteChange(state, page.kept[position]!, device, report);
    if (made) await replayParked(state, creation.entityType, creation.id, clockOf(page.kept[position]!), report);
  }
  await queueFilesOfRemovedAttachments(state, rows, device);
  report.merged += state.merges;
  state.finish();
  return report;
}

/**
 * Adds the application of one pulled page to `batch` (the caller commits,
 * with the cursor beside it). Fails before adding anything when a time does
 * not parse.
 */
export async function applyRemoteChangesIn(
  batch: Batch,
  rows: readonly BackendChange[],
  hasMore: boolean,
): Promise<ApplyResult> {
  const page = await preparePage(rows, hasMore);
  if (page.kept.length === 0) return { report: emptyApplyReport(), cursor: page.cursor, refused: page.refused };
  return { report: await applyPreparedIn(batch, page), cursor: page.cursor, refused: page.refused };
}

const ENTITY_NAMES: Readonly<Record<string, string>> = {
  area: "området",
  project: "projektet",
  heading: "sektionen",
  task: "uppgiften",
  checklist_item: "checklistpunkten",
  comment: "kommentaren",
  tag: "taggen",
  filter: "filtret",
  attachment: "bilagan",
  notification: "aviseringen",
};

/** Whether a failed write was refused by one of the database's rules (a row's fault, not the database's). */
export function isRuleRefusal(failure: unknown): boolean {
  const text = failure instanceof Error ? failure.message : String(failure);
  return /constraint failed/i.test(text);
}

/**
 * The report of a pulled row that the database refused: what it concerns
 * and why, in words; the engine's own text is left out.
 */
export function refusedRowText(row: BackendChange, failure: unknown): string {
  const text = failure instanceof Error ? failure.message : String(failure);
  const why = /UNIQUE/.test(text)
    ? "den krockar med en annan rad"
    : /NOT NULL/.test(text)
      ? "ett värde som krävs saknas"
      : /FOREIGN KEY/.test(text)
        ? "den pekar på en rad som inte finns här"
        : /CHECK/.test(text)
          ? "värdet är inte tillåtet här"
          : "den bryter mot databasens regler";
  return `${changeOf(row)} ${row.entity_id} från en annan enhet hoppades över: ${why}.`;
}

/** What a row does, in words: "Ändringen av title hos uppgiften" and the like. */
function changeOf(row: BackendChange): string {
  const what = ENTITY_NAMES[row.entity_type] ?? `raden av typen ${row.entity_type}`;
  if (row.field === CREATED_FIELD) return `Skapandet av ${what}`;
  if (row.field === PURGED_FIELD) return `Borttagningen av ${what}`;
  return `Ändringen av ${row.field} hos ${what}`;
}

/**
 * A file's place in the cloud that arrives for an attachment already removed
 * here: the device that removed it knew no place to delete, and the device
 * that put the file up had not yet heard of the removal, so nobody would
 * delete the file. It is queued for deletion here (a file that is already
 * gone answers the deletion as done).
 */
async function queueFilesOfRemovedAttachments(state: PageState, rows: readonly BackendChange[], device: string): Promise<void> {
  const placed = new Set<string>();
  for (const row of rows) {
    if (row.device_id !== device && row.entity_type === "attachment" && row.field === "item_id" && row.value) {
      placed.add(row.entity_id);
    }
  }
  if (placed.size === 0) return;
  const db = await getDatabase();
  for (const id of placed) {
    const applied = state.values.get(entityKey("attachments", id));
    if (!applied?.get("item_id") || state.exists.get(entityKey("attachments", id)) === false) continue;
    const found = await db.select<Row>(
      "SELECT deleted_at, drive_id, item_id, web_url, filename, origin, attachable_type, attachable_id " +
        "FROM attachments WHERE id = $1",
      [id],
    );
    if (found.length === 0) continue;
    const row: Row = { ...found[0] };
    for (const [column, value] of applied) row[column] = value;
    if (!row.deleted_at) continue;
    const plannerTaskId = await plannerTaskIdOfAttachment({
      attachable_type: String(row.attachable_type),
      attachable_id: String(row.attachable_id),
    });
    const text = (value: unknown) => (typeof value === "string" ? value : null);
    queueCloudDeletionsIn(state.batch, [
      {
        drive_id: text(row.drive_id),
        item_id: text(row.item_id),
        origin: text(row.origin),
        plannerTaskId,
        web_url: text(row.web_url),
        filename: text(row.filename),
      },
    ]);
  }
}

/** Applies one pulled page as a write of its own. */
export function applyRemoteChanges(rows: readonly BackendChange[], hasMore: boolean): Promise<ApplyResult> {
  return write((batch) => applyRemoteChangesIn(batch, rows, hasMore));
}
