// The writers of everything that organises tasks: areas, projects and their
// headings, tags and their links to tasks, saved filters, and the checklist
// items of a task.
//
// Every write stamps `updated_at` and records what it changed in the change
// log, so that the user's other devices follow. Deletion is soft, except for
// checklist items, which are deleted for good at once. The checklist of a
// Planner-linked task belongs to Planner: its items never enter the change
// log, and every local change of them marks the task for the sync engine.
//
// Table and column names are composed into statements only from the fixed
// lists below, checked first; every value is a bound parameter. Each
// operation is one write: the rows and their change records land together or
// not at all. The `…In` forms add to a write that is being built.

import type { EntityType, SyncTable } from "../data/types";
import { keyAfterLast } from "./appendKeys";
import {
  changedFields,
  insertRowIn,
  logChangesIn,
  logCreatedIn,
  logPurgedIn,
  TAGS_FIELD,
  tagSetValue,
} from "./changeLog";
import { nowIso, select } from "./db";
import { ensureCreatedLoggedIn, isPlannerTask } from "./plannerChanges";
import { checkTargetsExist, checkTaskIsHere, tagNow, tagsToLink, taskIsHere } from "./targets";
import { splitEmoji } from "./emoji";
import { addForIds, type Batch, write } from "./writes";

export { joinEmoji, splitEmoji } from "./emoji";

/** A random version 4 UUID as lower-case text: the id of every new row made here. */
export function newId(): string {
  return crypto.randomUUID();
}

// ---------------------------------------------------------------------------
// The generic writer
// ---------------------------------------------------------------------------

export type UpdatableTable = "areas" | "projects" | "headings" | "tags" | "filters" | "notifications";

/** Per table, its entity type and the columns updateRow may set. */
const UPDATABLE: Readonly<Record<UpdatableTable, { entity: EntityType; columns: ReadonlySet<string> }>> = {
  areas: { entity: "area", columns: new Set(["name", "emoji", "notes", "sort_index", "deleted_at"]) },
  projects: {
    entity: "project",
    columns: new Set(["area_id", "name", "emoji", "notes", "sort_index", "deleted_at"]),
  },
  headings: {
    entity: "heading",
    columns: new Set(["project_id", "name", "notes", "sort_index", "collapsed", "deleted_at"]),
  },
  tags: { entity: "tag", columns: new Set(["name", "color", "favorite", "sort_index", "deleted_at"]) },
  filters: {
    entity: "filter",
    columns: new Set(["name", "color", "query", "favorite", "sort_index", "deleted_at"]),
  },
  notifications: {
    entity: "notification",
    columns: new Set(["kind", "title", "body", "occurred_at", "read_at", "ref_type", "ref_id"]),
  },
};

function checkedColumns(allowed: ReadonlySet<string>, table: string, names: readonly string[]): void {
  for (const name of names) {
    if (!allowed.has(name)) throw new Error(`Kolumnen ${name} går inte att skriva i ${table}`);
  }
}

/**
 * Sets the given columns of a row of `table` and stamps `updated_at`, and
 * records the columns whose value actually changed (all of them when the row
 * is missing). Unchanged columns and `updated_at` leave no change record.
 */
export async function updateRowIn(
  batch: Batch,
  table: UpdatableTable,
  id: string,
  columns: Readonly<Record<string, unknown>>,
): Promise<void> {
  if (!Object.hasOwn(UPDATABLE, table)) throw new Error(`Tabellen går inte att skriva med updateRow: ${table}`);
  const { entity, columns: allowed } = UPDATABLE[table];
  const names = Object.keys(columns);
  checkedColumns(allowed, table, names);
  const changed = await changedFields(table, id, columns);
  if (table === "projects" || table === "headings") await checkTargetsExist(table, changed);
  if (table === "tags" && (Object.hasOwn(changed, "name") || Object.hasOwn(changed, "deleted_at"))) {
    const [row] = await select<{ name: string; deleted_at: string | null }>(
      "SELECT name, deleted_at FROM tags WHERE id = $1",
      [id],
    );
    const name = Object.hasOwn(changed, "name") ? String(changed.name) : row?.name;
    const deletedAt = Object.hasOwn(changed, "deleted_at") ? changed.deleted_at : row?.deleted_at;
    if (name !== undefined && (deletedAt === null || deletedAt === undefined)) await checkTagNameFree(name, id);
  }
  const set = Object.keys(changed);
  const params = [...set.map((name) => changed[name]), nowIso(), id];
  const assignments = [...set.map((name, i) => `${name} = $${i + 1}`), `updated_at = $${set.length + 1}`];
  batch.add(`UPDATE ${table} SET ${assignments.join(", ")} WHERE id = $${set.length + 2}`, params);
  await logChangesIn(batch, entity, id, changed);
}

/** updateRowIn as a write of its own. */
export function updateRow(table: UpdatableTable, id: string, columns: Readonly<Record<string, unknown>>): Promise<void> {
  return write((batch) => updateRowIn(batch, table, id, columns));
}

/**
 * A new row of `table` last in its list (keyed within `scope`), stamped now
 * and logged as created; `entity` is the table's entity type. Returns its id.
 */
async function createRowIn(
  batch: Batch,
  entity: EntityType,
  table: "areas" | "projects" | "headings" | "tags" | "filters" | "checklist_items",
  values: Readonly<Record<string, unknown>>,
  scope: Readonly<Record<string, unknown>> = {},
): Promise<string> {
  const id = newId();
  const now = nowIso();
  const key = await keyAfterLast(table, scope);
  const row = await insertRowIn(batch, table, { id, ...values, sort_index: key, created_at: now, updated_at: now });
  await logCreatedIn(batch, entity, table, id, [], row);
  return id;
}

/**
 * Adds `UPDATE table SET … WHERE id IN (ids)…` in chunks: `set` holds the
 * assignments with $1… for `values`; `condition` is appended as it stands.
 */
export function updateByIdsIn(
  batch: Batch,
  table: SyncTable,
  set: string,
  values: readonly unknown[],
  ids: readonly string[],
  condition = "",
): void {
  addForIds(batch, ids, values, (list) => `UPDATE ${table} SET ${set} WHERE id IN (${list})${condition}`);
}

// ---------------------------------------------------------------------------
// Areas, projects and headings
// ---------------------------------------------------------------------------

/** A new area after every live area; its name is stored as given. */
export function createArea(name = ""): Promise<string> {
  return write((batch) => createRowIn(batch, "area", "areas", { name, notes: "" }));
}

export async function renameArea(id: string, text: string): Promise<void> {
  const { emoji, name } = splitEmoji(text);
  await updateRow("areas", id, { name, emoji });
}

/** Trashes the area, unless a live project (completed or not) lies in it; then false and nothing changes. */
export function deleteArea(id: string): Promise<boolean> {
  return write(async (batch) => {
    const live = await select("SELECT 1 AS found FROM projects WHERE area_id = $1 AND deleted_at IS NULL LIMIT 1", [
      id,
    ]);
    if (live.length > 0) return false;
    await updateRowIn(batch, "areas", id, { deleted_at: nowIso() });
    return true;
  });
}

/** A new project after every live project; its name is stored as given. */
export function createProject(areaId: string | null = null, name = ""): Promise<string> {
  return write((batch) => createRowIn(batch, "project", "projects", { area_id: areaId, name, notes: "" }));
}

export async function renameProject(id: string, text: string): Promise<void> {
  const { emoji, name } = splitEmoji(text);
  await updateRow("projects", id, { name, emoji });
}

export async function setProjectNotes(id: string, notes: string): Promise<void> {
  await updateRow("projects", id, { notes });
}

type TaskRef = { id: string; planner_task_id: string | null };

/** A Planner-linked task gets its created record before its first logged change, as a task write gives it. */
export async function ensurePlannerCreatedIn(batch: Batch, tasks: readonly TaskRef[]): Promise<void> {
  for (const task of tasks) {
    if (task.planner_task_id !== null) await ensureCreatedLoggedIn(batch, task.id);
  }
}

/**
 * Sets one field of each of the rows read (by their ids, so a row that came
 * along meanwhile is left alone) and records it for each as a single-row
 * write would; `updated_at` becomes `at`.
 */
export async function setFieldOfRowsIn(
  batch: Batch,
  entity: "task" | "heading",
  ids: readonly string[],
  field: "deleted_at" | "heading_id",
  value: string | null,
  at: string,
): Promise<void> {
  updateByIdsIn(batch, entity === "task" ? "tasks" : "headings", `${field} = $1, updated_at = $2`, [value, at], ids);
  for (const id of ids) await logChangesIn(batch, entity, id, { [field]: value });
}

/**
 * Trashes the project's live tasks and headings with one timestamp `at`,
 * recording each; returns how many of each it trashed.
 */
async function trashContentsIn(
  batch: Batch,
  projectId: string,
  at: string,
): Promise<{ tasks: number; headings: number }> {
  const tasks = await select<TaskRef>(
    "SELECT id, planner_task_id FROM tasks WHERE project_id = $1 AND deleted_at IS NULL ORDER BY sort_index, id",
    [projectId],
  );
  const headings = await select<{ id: string }>(
    "SELECT id FROM headings WHERE project_id = $1 AND deleted_at IS NULL ORDER BY sort_index, id",
    [projectId],
  );
  await ensurePlannerCreatedIn(batch, tasks);
  await setFieldOfRowsIn(batch, "task", tasks.map((t) => t.id), "deleted_at", at, at);
  await setFieldOfRowsIn(batch, "heading", headings.map((h) => h.id), "deleted_at", at, at);
  return { tasks: tasks.length, headings: headings.length };
}

/**
 * The project with its live tasks and headings to the trash, all with the
 * very same deleted_at: that equality marks them as trashed together. Rows
 * already in the trash keep their own time, and so does a project already
 * there (trashed on another device while its page was shown here): a new
 * time would part it from the tasks trashed with it.
 */
export function trashProject(projectId: string): Promise<void> {
  return write(async (batch) => {
    const trashed = await select("SELECT 1 AS found FROM projects WHERE id = $1 AND deleted_at IS NOT NULL", [projectId]);
    if (trashed.length > 0) return;
    const at = nowIso();
    await trashContentsIn(batch, projectId, at);
    await updateRowIn(batch, "projects", projectId, { deleted_at: at });
  });
}

/** Every live task and heading of the project to the trash; the project itself stays. */
export function clearProjectContents(projectId: string): Promise<{ tasks: number; headings: number }> {
  return write((batch) => trashContentsIn(batch, projectId, nowIso()));
}

/** A new heading after the project's live headings; its name is stored as given. */
export function createHeading(projectId: string, name = ""): Promise<string> {
  return write((batch) =>
    createRowIn(batch, "heading", "headings", { project_id: projectId, name, notes: "" }, { project_id: projectId }),
  );
}

export async function renameHeading(id: string, name: string): Promise<void> {
  await updateRow("headings", id, { name: name.trim() });
}

export async function setHeadingNotes(id: string, notes: string): Promise<void> {
  await updateRow("headings", id, { notes });
}

export async function setHeadingCollapsed(id: string, collapsed: boolean): Promise<void> {
  await updateRow("headings", id, { collapsed: collapsed ? 1 : 0 });
}

/**
 * Every task under the heading (in any state) moves up into the project, and
 * the heading goes to the trash. It is not listed there and cannot be restored.
 */
export function deleteHeading(headingId: string): Promise<void> {
  return write(async (batch) => {
    const tasks = await select<TaskRef>("SELECT id, planner_task_id FROM tasks WHERE heading_id = $1 ORDER BY id", [
      headingId,
    ]);
    const at = nowIso();
    await ensurePlannerCreatedIn(batch, tasks);
    await setFieldOfRowsIn(batch, "task", tasks.map((t) => t.id), "heading_id", null, at);
    await updateRowIn(batch, "headings", headingId, { deleted_at: at });
  });
}

// ---------------------------------------------------------------------------
// Tags and their links to tasks
// ---------------------------------------------------------------------------

async function createTagIn(batch: Batch, name: string, color: string | null): Promise<string> {
  await checkTagNameFree(name.trim(), null);
  return createRowIn(batch, "tag", "tags", { name: name.trim(), color, favorite: 0 });
}

/**
 * Refuses, in words, a name another live tag has exactly (names that differ
 * in letter case are two tags). Read inside the write, so that a tag a pull
 * has just brought counts too.
 */
async function checkTagNameFree(name: string, except: string | null): Promise<void> {
  const taken = await select<{ id: string }>("SELECT id FROM tags WHERE name = $1 AND deleted_at IS NULL", [name]);
  if (taken.some((tag) => tag.id !== except)) throw new Error(`Det finns redan en tagg som heter "${name}".`);
}

/** A new tag after every live tag, its name trimmed; fails on the exact name of another live tag. */
export function createTag(name: string, color: string | null = null): Promise<string> {
  return write((batch) => createTagIn(batch, name, color));
}

/** The live tag of that name, ignoring case and surrounding blanks; a new tag when there is none. */
export function findOrCreateTag(name: string): Promise<string> {
  return write(async (batch) => {
    const wanted = name.trim().toLowerCase();
    const tags = await select<{ id: string; name: string }>(
      "SELECT id, name FROM tags WHERE deleted_at IS NULL ORDER BY sort_index, id",
    );
    const found = tags.find((tag) => tag.name.trim().toLowerCase() === wanted);
    return found ? found.id : createTagIn(batch, name, null);
  });
}

export async function renameTag(id: string, name: string): Promise<void> {
  await updateRow("tags", id, { name: name.trim() });
}

export async function setTagColor(id: string, color: string | null): Promise<void> {
  await updateRow("tags", id, { color });
}

export async function setTagFavorite(id: string, favorite: boolean): Promise<void> {
  await updateRow("tags", id, { favorite: favorite ? 1 : 0 });
}

/** Trashes the tag for good as far as the user sees; its links to tasks stay. */
export async function deleteTag(id: string): Promise<void> {
  await updateRow("tags", id, { deleted_at: nowIso() });
}

/** The task's stored tag ids. */
async function storedTagIds(taskId: string): Promise<Set<string>> {
  const links = await select<{ tag_id: string }>("SELECT tag_id FROM task_tags WHERE task_id = $1", [taskId]);
  return new Set(links.map((link) => link.tag_id));
}

/**
 * Links the tags to the task (a link that exists stays single), stamps the
 * task's `updated_at` and records its whole tag set, even when it did not
 * change. `known` is the task's tag set before this write when the caller
 * already has it (a task this very write creates has none). A task deleted
 * for good (by a pull since the user chose it) gets nothing, as an edit of
 * its fields does; a tag merged into another links that one.
 */
export async function addTaskTagsIn(
  batch: Batch,
  taskId: string,
  tagIds: readonly string[],
  known?: ReadonlySet<string>,
): Promise<void> {
  if (!(await taskIsHere(batch, taskId))) return;
  const tags = new Set(known ?? (await storedTagIds(taskId)));
  for (const tagId of await tagsToLink(batch, tagIds)) {
    batch.add("INSERT INTO task_tags (task_id, tag_id) VALUES ($1, $2) ON CONFLICT (task_id, tag_id) DO NOTHING", [
      taskId,
      tagId,
    ]);
    tags.add(tagId);
  }
  await tagsChangedIn(batch, taskId, tags);
}

/** The task's `updated_at` becomes now and its whole tag set is recorded. */
async function tagsChangedIn(batch: Batch, taskId: string, tags: ReadonlySet<string>): Promise<void> {
  batch.add("UPDATE tasks SET updated_at = $1 WHERE id = $2", [nowIso(), taskId]);
  if (await isPlannerTask(taskId)) await ensureCreatedLoggedIn(batch, taskId);
  await logChangesIn(batch, "task", taskId, { [TAGS_FIELD]: tagSetValue(tags) });
}

export function addTaskTag(taskId: string, tagId: string): Promise<void> {
  return write((batch) => addTaskTagsIn(batch, taskId, [tagId]));
}

export function removeTaskTag(taskId: string, tagId: string): Promise<void> {
  return write(async (batch) => {
    if (!(await taskIsHere(batch, taskId))) return;
    const tags = await storedTagIds(taskId);
    // A tag gone for good took its links with it; one merged into another
    // since the user chose it stands for that one.
    const linked = await tagNow(batch, tagId);
    if (linked === null) return;
    batch.add("DELETE FROM task_tags WHERE task_id = $1 AND tag_id = $2", [taskId, linked]);
    tags.delete(linked);
    await tagsChangedIn(batch, taskId, tags);
  });
}

// ---------------------------------------------------------------------------
// Saved filters
// ---------------------------------------------------------------------------

/** A new saved filter after every live one, not pinned; the query is stored as given. */
export function createFilter(name: string, query: string, color: string | null = null): Promise<string> {
  return write((batch) => createRowIn(batch, "filter", "filters", { name: name.trim(), color, query, favorite: 0 }));
}

/** Writes the parts given (the name trimmed); nothing given writes nothing. */
export async function updateFilter(
  id: string,
  parts: { name?: string; query?: string; color?: string | null },
): Promise<void> {
  const columns: Record<string, unknown> = {};
  if (parts.name !== undefined) columns["name"] = parts.name.trim();
  if (parts.query !== undefined) columns["query"] = parts.query;
  if (parts.color !== undefined) columns["color"] = parts.color;
  if (Object.keys(columns).length === 0) return;
  await updateRow("filters", id, columns);
}

export function renameFilter(id: string, name: string): Promise<void> {
  return updateFilter(id, { name });
}

export function setFilterColor(id: string, color: string | null): Promise<void> {
  return updateFilter(id, { color });
}

export async function setFilterFavorite(id: string, favorite: boolean): Promise<void> {
  await updateRow("filters", id, { favorite: favorite ? 1 : 0 });
}

export async function deleteFilter(id: string): Promise<void> {
  await updateRow("filters", id, { deleted_at: nowIso() });
}

// ---------------------------------------------------------------------------
// Checklist items
// ---------------------------------------------------------------------------

const CHECKLIST_COLUMNS: ReadonlySet<string> = new Set(["task_id", "title", "done_at", "sort_index"]);

/** Marks a Planner-linked task as having local changes to send; nothing for other tasks. */
export function markPlannerDirtyIn(batch: Batch, taskId: string): void {
  batch.add("UPDATE tasks SET planner_dirty = 1 WHERE id = $1 AND planner_task_id IS NOT NULL", [taskId]);
}

/** A new item after the task's live items; its title is stored as given. */
export function createChecklistItem(taskId: string, title = ""): Promise<string> {
  return write(async (batch) => {
    await checkTaskIsHere(batch, taskId, "Uppgiften som punkten skulle läggas till finns inte längre.");
    const id = newId();
    const now = nowIso();
    const key = await keyAfterLast("checklist_items", { task_id: taskId });
    const row = await insertRowIn(batch, "checklist_items", {
      id,
      task_id: taskId,
      title,
      sort_index: key,
      created_at: now,
      updated_at: now,
    });
    if (!(await isPlannerTask(taskId))) await logCreatedIn(batch, "checklist_item", "checklist_items", id, [], row);
    markPlannerDirtyIn(batch, taskId);
    return id;
  });
}

/** Sets the item's columns and `updated_at`; records the changed ones unless its task is Planner-linked. */
export async function updateChecklistItemIn(
  batch: Batch,
  id: string,
  columns: Readonly<Record<string, unknown>>,
): Promise<void> {
  const names = Object.keys(columns);
  checkedColumns(CHECKLIST_COLUMNS, "checklist_items", names);
  const changed = await changedFields("checklist_items", id, columns);
  const owner = await select<{ task_id: string }>("SELECT task_id FROM checklist_items WHERE id = $1", [id]);
  const assignments = [...names.map((name, i) => `${name} = $${i + 1}`), `updated_at = $${names.length + 1}`];
  batch.add(`UPDATE checklist_items SET ${assignments.join(", ")} WHERE id = $${names.length + 2}`, [
    ...names.map((name) => columns[name]),
    nowIso(),
    id,
  ]);
  const taskId = owner[0]?.task_id;
  if (taskId === undefined) return;
  if (!(await isPlannerTask(taskId))) await logChangesIn(batch, "checklist_item", id, changed);
  markPlannerDirtyIn(batch, taskId);
}

export function updateChecklistItem(id: string, columns: Readonly<Record<string, unknown>>): Promise<void> {
  return write((batch) => updateChecklistItemIn(batch, id, columns));
}

export function renameChecklistItem(id: string, title: string): Promise<void> {
  return updateChecklistItem(id, { title: title.trim() });
}

export function tickChecklistItem(id: string, done: boolean): Promise<void> {
  return updateChecklistItem(id, { done_at: done ? nowIso() : null });
}

/** Deletes for good every item of the task whose title is empty after trimming. */
export function removeEmptyChecklistItems(taskId: string): Promise<void> {
  return write(async (batch) => {
    const items = await select<{ id: string; title: string }>(
      "SELECT id, title FROM checklist_items WHERE task_id = $1 ORDER BY sort_index, id",
      [taskId],
    );
    const empty = items.filter((item) => item.title.trim() === "");
    if (empty.length === 0) return;
    const planner = await isPlannerTask(taskId);
    for (const item of empty) {
      batch.add("DELETE FROM checklist_items WHERE id = $1", [item.id]);
      if (!planner) await logPurgedIn(batch, "checklist_item", item.id);
    }
  });
}

/** Deletes the item for good. */
export function deleteChecklistItem(id: string): Promise<void> {
  return write(async (batch) => {
    const owner = await select<{ task_id: string }>("SELECT task_id FROM checklist_items WHERE id = $1", [id]);
    const taskId = owner[0]?.task_id;
    const planner = taskId !== undefined && (await isPlannerTask(taskId));
    batch.add("DELETE FROM checklist_items WHERE id = $1", [id]);
    if (!planner) await logPurgedIn(batch, "checklist_item", id);
    if (taskId !== undefined) markPlannerDirtyIn(batch, taskId);
  });
}
