// Pulled changes held for a row that is not here: a row deleted for good
// that another device may make again under the same id (a flagged mail, a
// capture), and the comments, checklist items and attachments made for it.
//
// A device whose clock runs ahead, not yet told of the purge, may change the
// row or hang a child on it with a time later than the row's next creation.
// Every device must then end with that change on the new row: where it
// arrives while the row is gone, or where the purge arriving took it away,
// it is held here with its clock, and applied when the row is made again
// (by a pulled creation) if it is later than that creation. A later purge of
// the row drops what it holds that is older than itself; a creation made on
// this device is stamped past everything held and drops it.
//
// Held changes live in `settings`, one key per entity and field, the value
// the change row as JSON; the set is small (changes stamped after a purge
// that no creation has followed yet) and is read whole.

import type { ClockRecord, EntityType } from "../data/types";
import { getDatabase, nowIso } from "./db";
import type { Batch } from "./writes";

/** A change row as the backend service hands it out, less its version. */
export interface ParkedChange {
  entity_type: string;
  entity_id: string;
  field: string;
  value: string | null;
  occurred_at: string;
  device_id: string;
}

export const PARKED_PREFIX = "sync.parkerad.";

/** Owners an attachment may hang on. */
const ATTACHMENT_OWNERS: readonly string[] = ["task", "project", "heading", "comment"];

export function parkedKey(entityType: string, id: string, field: string): string {
  return `${PARKED_PREFIX}${JSON.stringify([entityType, id, field])}`;
}

/** The row a new row of `entityType` with these fields hangs on (a task's comment, an attachment's owner); null for others. */
export function parentOfNew(
  entityType: string,
  field: (name: string) => unknown,
): [EntityType, string] | null {
  if (entityType === "comment" || entityType === "checklist_item") {
    const task = field("task_id");
    return typeof task === "string" && task !== "" ? ["task", task] : null;
  }
  if (entityType === "attachment") {
    const type = field("attachable_type");
    const id = field("attachable_id");
    return typeof type === "string" && ATTACHMENT_OWNERS.includes(type) && typeof id === "string" && id !== ""
      ? [type as EntityType, id]
      : null;
  }
  return null;
}

/** Every held change, by key. */
export async function readParked(): Promise<Map<string, ParkedChange>> {
  const db = await getDatabase();
  const rows = await db.select<{ key: string; value: string }>(
    "SELECT key, value FROM settings WHERE key >= $1 AND key < $2",
    [PARKED_PREFIX, PARKED_PREFIX.slice(0, -1) + "/"],
  );
  const held = new Map<string, ParkedChange>();
  for (const row of rows) {
    try {
      const change = JSON.parse(row.value) as ParkedChange;
      if (parkedKey(change.entity_type, change.entity_id, change.field) === row.key) held.set(row.key, change);
    } catch {
      // Not one of ours: left alone.
    }
  }
  return held;
}

export function parkIn(batch: Batch, change: ParkedChange): void {
  const { entity_type, entity_id, field, value, occurred_at, device_id } = change;
  batch.add(
    "INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, $3) " +
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
    [
      parkedKey(entity_type, entity_id, field),
      JSON.stringify({ entity_type, entity_id, field, value, occurred_at, device_id }),
      nowIso(),
    ],
  );
}

export function unparkIn(batch: Batch, change: ParkedChange): void {
  batch.add("DELETE FROM settings WHERE key = $1", [parkedKey(change.entity_type, change.entity_id, change.field)]);
}

/** The held changes of one entity. */
export function parkedOf(held: ReadonlyMap<string, ParkedChange>, entityType: string, id: string): ParkedChange[] {
  return [...held.values()].filter((c) => c.entity_type === entityType && c.entity_id === id);
}

/** The held creations of rows that hang on the entity, as [entity type, id]. */
export function parkedChildren(held: ReadonlyMap<string, ParkedChange>, entityType: string, id: string): [string, string][] {
  const children: [string, string][] = [];
  for (const change of held.values()) {
    if (change.field !== "created") continue;
    const own = (name: string) => held.get(parkedKey(change.entity_type, change.entity_id, name))?.value;
    const parent = parentOfNew(change.entity_type, own);
    if (parent !== null && parent[0] === entityType && parent[1] === id) children.push([change.entity_type, change.entity_id]);
  }
  return children;
}

/** The held changes of the entity and of every row held to hang on it, at any depth. */
export function parkedFamily(held: ReadonlyMap<string, ParkedChange>, entityType: string, id: string): ParkedChange[] {
  const family = parkedOf(held, entityType, id);
  for (const [childType, childId] of parkedChildren(held, entityType, id)) {
    family.push(...parkedFamily(held, childType, childId));
  }
  return family;
}

/** The latest clock of `changes` under the conflict rule; undefined when there are none. */
export function latestOf(changes: readonly ParkedChange[], wins: (a: ClockRecord, b: ClockRecord) => boolean): ClockRecord | undefined {
  let latest: ClockRecord | undefined;
  for (const c of changes) {
    const clock = { occurred_at: c.occurred_at, device_id: c.device_id };
    if (latest === undefined || wins(clock, latest)) latest = clock;
  }
  return latest;
}
