// The rows a row is put under: a task's project, section and area, a
// project's area, a section's project, the task a comment, a checklist item
// or a tag link hangs on, and the tag of a link. One deleted for good a
// moment ago, on this device or by a sync from another, no longer exists; a
// write that names it is refused here, in words, before the database's
// foreign key refuses it in English. A sync may land between the moment the
// user chose the row and the write: the write reads what is there when it
// runs.

import { select } from "./db";
import { type Batch, entityKey } from "./writes";

type Target = { table: "projects" | "headings" | "areas"; text: string };

const TARGETS: Readonly<Record<"tasks" | "projects" | "headings", Readonly<Record<string, Target>>>> = {
  tasks: {
    project_id: { table: "projects", text: "Projektet som uppgiften skulle flyttas till finns inte längre." },
    heading_id: { table: "headings", text: "Sektionen som uppgiften skulle flyttas till finns inte längre." },
    area_id: { table: "areas", text: "Området som uppgiften skulle flyttas till finns inte längre." },
  },
  projects: {
    area_id: { table: "areas", text: "Området som projektet skulle flyttas till finns inte längre." },
  },
  headings: {
    project_id: { table: "projects", text: "Projektet som sektionen skulle flyttas till finns inte längre." },
  },
};

/**
 * Fails with the Swedish text of the first row named by `fields` (the
 * columns a write is about to change) that does not exist, trashed or not.
 */
export async function checkTargetsExist(
  table: "tasks" | "projects" | "headings",
  fields: Readonly<Record<string, unknown>>,
): Promise<void> {
  for (const [column, target] of Object.entries(TARGETS[table])) {
    const id = fields[column];
    if (typeof id !== "string" || id === "") continue;
    // The table name comes from the fixed list above.
    const found = await select(`SELECT 1 AS found FROM ${target.table} WHERE id = $1`, [id]);
    if (found.length === 0) throw new Error(target.text);
  }
}

/**
 * Whether the task exists, trashed or not, or is made by `batch` itself: a
 * task a pull deleted for good since the user chose it is gone.
 */
export async function taskIsHere(batch: Batch, taskId: string): Promise<boolean> {
  if (batch.created.has(entityKey("task", taskId))) return true;
  return (await select("SELECT 1 AS found FROM tasks WHERE id = $1", [taskId])).length > 0;
}

/** Fails with `text` when the task a new row would hang on is gone (see taskIsHere). */
export async function checkTaskIsHere(batch: Batch, taskId: string, text: string): Promise<void> {
  if (!(await taskIsHere(batch, taskId))) throw new Error(text);
}

/**
 * Settings key prefix of the tags merged into another on this device: the
 * key names the merged tag, the value the tag it went into. A tag set that
 * arrives later naming a merged tag links the tag it went into, and so does a
 * link the user asks for.
 */
export const TAG_MERGE_KEY = "sync.tagg-sammanslagen.";

/** The tag each of `ids` went into when it was merged, for those that were (one merge each). */
export async function readTagMerges(ids: readonly string[]): Promise<Map<string, string>> {
  const found = await select<{ key: string; value: string }>(
    "SELECT key, value FROM settings WHERE key IN (SELECT $1 || value FROM json_each($2))",
    [TAG_MERGE_KEY, JSON.stringify(ids)],
  );
  return new Map(found.map((row) => [row.key.slice(TAG_MERGE_KEY.length), row.value]));
}

/**
 * The tag `tagId` is now: itself, or the tag a pull merged it into since the
 * user chose it (over every merge); null when it is gone for good. A tag
 * `batch` makes counts as here.
 */
export async function tagNow(batch: Batch, tagId: string): Promise<string | null> {
  let current = tagId;
  for (let hop = 0; hop <= 16; hop += 1) {
    if (batch.created.has(entityKey("tag", current))) return current;
    if ((await select("SELECT 1 AS found FROM tags WHERE id = $1", [current])).length > 0) return current;
    const next = (await readTagMerges([current])).get(current);
    if (next === undefined) return null;
    current = next;
  }
  return null;
}

/** The tags a link to `tagIds` names now (see tagNow), without repeats; fails in words when one is gone for good. */
export async function tagsToLink(batch: Batch, tagIds: readonly string[]): Promise<string[]> {
  const result: string[] = [];
  for (const tagId of tagIds) {
    const current = await tagNow(batch, tagId);
    if (current === null) throw new Error("Taggen som uppgiften skulle få finns inte längre.");
    if (!result.includes(current)) result.push(current);
  }
  return result;
}
