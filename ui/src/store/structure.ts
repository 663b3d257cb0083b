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
// lists below, checked first; every value is a bound parameter. No statement
// runs in a transaction: an operation interrupted by an error keeps what it
// already did.

import type { EntityType } from "../data/types";
import { keyAfterLast } from "./appendKeys";
import { changedFields, logChanges, logCreated, logPurged, TAGS_FIELD, tagSetValue } from "./changeLog";
import { nowIso, select, run } from "./db";
import { ensureCreatedLogged, isPlannerTask } from "./plannerChanges";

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
 * Sets the given columns of a row of `table` and stamps `updated_at`, then
 * records the columns whose value actually changed (all of them when the row
 * is missing). Unchanged columns and `updated_at` leave no change record.
 */
export async function updateRow(
  table: UpdatableTable,
  id: string,
  columns: Readonly<Record<string, unknown>>,
): Promise<void> {
  if (!Object.hasOwn(UPDATABLE, table)) throw new Error(`Tabellen går inte att skriva med updateRow: ${table}`);
  const { entity, columns: allowed } = UPDATABLE[table];
  const names = Object.keys(columns);
  checkedColumns(allowed, table, names);
  const changed = await changedFields(table, id, columns);
  const set = Object.keys(changed);
  const params = [...set.map((name) => changed[name]), nowIso(), id];
  const assignments = [...set.map((name, i) => `${name} = $${i + 1}`), `updated_at = $${set.length + 1}`];
  await run(`UPDATE ${table} SET ${assignments.join(", ")} WHERE id = $${set.length + 2}`, params);
  await logChanges(entity, id, changed);
}

// ---------------------------------------------------------------------------
// Names with an emoji
// ---------------------------------------------------------------------------

// A flag (two regional indicators), or a pictograph with an optional
// variation selector or skin tone, joined to further ones by zero-width joiners.
const LEADING_EMOJI =
  /^(?:\p{Regional_Indicator}{2}|\p{Extended_Pictographic}(?:\u{FE0F}|\p{Emoji_Modifier})?(?:\u{200D}\p{Extended_Pictographic}(?:\u{FE0F}|\p{Emoji_Modifier})?)*)/u;

/**
 * The emoji at the very start of a name kept apart from the rest. A text that
 * is only an emoji stays the name, with no emoji.
 */
export function splitEmoji(text: string): { emoji: string | null; name: string } {
  const trimmed = text.trim();
  const match = LEADING_EMOJI.exec(trimmed);
  if (match === null) return { emoji: null, name: trimmed };
  const name = trimmed.slice(match[0].length).trim();
  if (name === "") return { emoji: null, name: trimmed };
  return { emoji: match[0], name };
}

/** The text a rename field starts with: the emoji, a blank and the name, or the name alone. */
export function joinEmoji(emoji: string | null, name: string): string {
  return emoji ? `${emoji} ${name}` : name;
}

// ---------------------------------------------------------------------------
// Areas, projects and headings
// ---------------------------------------------------------------------------

/** A new area after every live area; its name is stored as given. */
export async function createArea(name = ""): Promise<string> {
  const id = newId();
  const now = nowIso();
  const key = await keyAfterLast("areas", {});
  await run(
    "INSERT INTO areas (id, name, notes, sort_index, created_at, updated_at) VALUES ($1, $2, '', $3, $4, $4)",
    [id, name, key, now],
  );
  await logCreated("area", "areas", id);
  return id;
}

export async function renameArea(id: string, text: string): Promise<void> {
  const { emoji, name } = splitEmoji(text);
  await updateRow("areas", id, { name, emoji });
}

/** Trashes the area, unless a live project (completed or not) lies in it; then false and nothing changes. */
export async function deleteArea(id: string): Promise<boolean> {
  const live = await select("SELECT 1 AS found FROM projects WHERE area_id = $1 AND deleted_at IS NULL LIMIT 1", [id]);
  if (live.length > 0) return false;
  await updateRow("areas", id, { deleted_at: nowIso() });
  return true;
}

/** A new project after every live project; its name is stored as given. */
export async function createProject(areaId: string | null = null, name = ""): Promise<string> {
  const id = newId();
  const now = nowIso();
  const key = await keyAfterLast("projects", {});
  await run(
    "INSERT INTO projects (id, area_id, name, notes, sort_index, created_at, updated_at) " +
      "VALUES ($1, $2, $3, '', $4, $5, $5)",
    [id, areaId, name, key, now],
  );
  await logCreated("project", "projects", id);
  return id;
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
async function ensurePlannerCreated(tasks: readonly TaskRef[]): Promise<void> {
  for (const task of tasks) {
    if (task.planner_task_id !== null) await ensureCreatedLogged(task.id);
  }
}

/** Records one field of each task as a single-row task write would. */
async function logTaskField(tasks: readonly TaskRef[], field: "deleted_at" | "heading_id", value: unknown): Promise<void> {
  for (const task of tasks) await logChanges("task", task.id, { [field]: value });
}

/**
 * Trashes the project's live tasks and headings with one timestamp `at`,
 * recording each; returns how many of each it trashed.
 */
async function trashContents(projectId: string, at: string): Promise<{ tasks: number; headings: number }> {
  const tasks = await select<TaskRef>(
    "SELECT id, planner_task_id FROM tasks WHERE project_id = $1 AND deleted_at IS NULL ORDER BY sort_index, id",
    [projectId],
  );
  const headings = await select<{ id: string }>(
    "SELECT id FROM headings WHERE project_id = $1 AND deleted_at IS NULL ORDER BY sort_index, id",
    [projectId],
  );
  await ensurePlannerCreated(tasks);
  await run("UPDATE tasks SET deleted_at = $1, updated_at = $1 WHERE project_id = $2 AND deleted_at IS NULL", [
    at,
    projectId,
  ]);
  await run("UPDATE headings SET deleted_at = $1, updated_at = $1 WHERE project_id = $2 AND deleted_at IS NULL", [
    at,
    projectId,
  ]);
  await logTaskField(tasks, "deleted_at", at);
  for (const heading of headings) await logChanges("heading", heading.id, { deleted_at: at });
  return { tasks: tasks.length, headings: headings.length };
}

/**
 * The project with its live tasks and headings to the trash, all with the
 * very same deleted_at: that equality marks them as trashed together. Rows
 * already in the trash keep their own time.
 */
export async function trashProject(projectId: string): Promise<void> {
  const at = nowIso();
  await trashContents(projectId, at);
  await updateRow("projects", projectId, { deleted_at: at });
}

/** Every live task and heading of the project to the trash; the project itself stays. */
export async function clearProjectContents(projectId: string): Promise<{ tasks: number; headings: number }> {
  return trashContents(projectId, nowIso());
}

/** A new heading after the project's live headings; its name is stored as given. */
export async function createHeading(projectId: string, name = ""): Promise<string> {
  const id = newId();
  const now = nowIso();
  const key = await keyAfterLast("headings", { project_id: projectId });
  await run(
    "INSERT INTO headings (id, project_id, name, notes, sort_index, created_at, updated_at) " +
      "VALUES ($1, $2, $3, '', $4, $5, $5)",
    [id, projectId, name, key, now],
  );
  await logCreated("heading", "headings", id);
  return id;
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
export async function deleteHeading(headingId: string): Promise<void> {
  const tasks = await select<TaskRef>("SELECT id, planner_task_id FROM tasks WHERE heading_id = $1 ORDER BY id", [
    headingId,
  ]);
  await ensurePlannerCreated(tasks);
  await run("UPDATE tasks SET heading_id = NULL, updated_at = $1 WHERE heading_id = $2", [nowIso(), headingId]);
  await logTaskField(tasks, "heading_id", null);
  await updateRow("headings", headingId, { deleted_at: nowIso() });
}

// ---------------------------------------------------------------------------
// Tags and their links to tasks
// ---------------------------------------------------------------------------

/** A new tag after every live tag, its name trimmed; fails on the exact name of another live tag. */
export async function createTag(name: string, color: string | null = null): Promise<string> {
  const id = newId();
  const now = nowIso();
  const key = await keyAfterLast("tags", {});
  await run(
    "INSERT INTO tags (id, name, color, favorite, sort_index, created_at, updated_at) " +
      "VALUES ($1, $2, $3, 0, $4, $5, $5)",
    [id, name.trim(), color, key, now],
  );
  await logCreated("tag", "tags", id);
  return id;
}

/** The live tag of that name, ignoring case and surrounding blanks; a new tag when there is none. */
export async function findOrCreateTag(name: string): Promise<string> {
  const wanted = name.trim().toLowerCase();
  const tags = await select<{ id: string; name: string }>(
    "SELECT id, name FROM tags WHERE deleted_at IS NULL ORDER BY sort_index, id",
  );
  const found = tags.find((tag) => tag.name.trim().toLowerCase() === wanted);
  return found ? found.id : createTag(name);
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

/** The task's `updated_at` becomes now; nothing is recorded. */
export async function touchTask(taskId: string): Promise<void> {
  await run("UPDATE tasks SET updated_at = $1 WHERE id = $2", [nowIso(), taskId]);
}

/** Records the task's whole tag set, even when it did not change. */
export async function logTaskTags(taskId: string): Promise<void> {
  const links = await select<{ tag_id: string }>("SELECT tag_id FROM task_tags WHERE task_id = $1", [taskId]);
  if (await isPlannerTask(taskId)) await ensureCreatedLogged(taskId);
  await logChanges("task", taskId, { [TAGS_FIELD]: tagSetValue(links.map((l) => l.tag_id)) });
}

export async function addTaskTag(taskId: string, tagId: string): Promise<void> {
  await run("INSERT INTO task_tags (task_id, tag_id) VALUES ($1, $2) ON CONFLICT (task_id, tag_id) DO NOTHING", [
    taskId,
    tagId,
  ]);
  await touchTask(taskId);
  await logTaskTags(taskId);
}

export async function removeTaskTag(taskId: string, tagId: string): Promise<void> {
  await run("DELETE FROM task_tags WHERE task_id = $1 AND tag_id = $2", [taskId, tagId]);
  await touchTask(taskId);
  await logTaskTags(taskId);
}

// ---------------------------------------------------------------------------
// Saved filters
// ---------------------------------------------------------------------------

/** A new saved filter after every live one, not pinned; the query is stored as given. */
export async function createFilter(name: string, query: string, color: string | null = null): Promise<string> {
  const id = newId();
  const now = nowIso();
  const key = await keyAfterLast("filters", {});
  await run(
    "INSERT INTO filters (id, name, color, query, favorite, sort_index, created_at, updated_at) " +
      "VALUES ($1, $2, $3, $4, 0, $5, $6, $6)",
    [id, name.trim(), color, query, key, now],
  );
  await logCreated("filter", "filters", id);
  return id;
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
export async function markPlannerDirty(taskId: string): Promise<void> {
  await run("UPDATE tasks SET planner_dirty = 1 WHERE id = $1 AND planner_task_id IS NOT NULL", [taskId]);
}

/** A new item after the task's live items; its title is stored as given. */
export async function createChecklistItem(taskId: string, title = ""): Promise<string> {
  const id = newId();
  const now = nowIso();
  const key = await keyAfterLast("checklist_items", { task_id: taskId });
  await run(
    "INSERT INTO checklist_items (id, task_id, title, sort_index, created_at, updated_at) " +
      "VALUES ($1, $2, $3, $4, $5, $5)",
    [id, taskId, title, key, now],
  );
  if (!(await isPlannerTask(taskId))) await logCreated("checklist_item", "checklist_items", id);
  await markPlannerDirty(taskId);
  return id;
}

/** Sets the item's columns and `updated_at`; records the changed ones unless its task is Planner-linked. */
export async function updateChecklistItem(id: string, columns: Readonly<Record<string, unknown>>): Promise<void> {
  const names = Object.keys(columns);
  checkedColumns(CHECKLIST_COLUMNS, "checklist_items", names);
  const changed = await changedFields("checklist_items", id, columns);
  const owner = await select<{ task_id: string }>("SELECT task_id FROM checklist_items WHERE id = $1", [id]);
  const assignments = [...names.map((name, i) => `${name} = $${i + 1}`), `updated_at = $${names.length + 1}`];
  await run(`UPDATE checklist_items SET ${assignments.join(", ")} WHERE id = $${names.length + 2}`, [
    ...names.map((name) => columns[name]),
    nowIso(),
    id,
  ]);
  const taskId = owner[0]?.task_id;
  if (taskId === undefined) return;
  if (!(await isPlannerTask(taskId))) await logChanges("checklist_item", id, changed);
  await markPlannerDirty(taskId);
}

export function renameChecklistItem(id: string, title: string): Promise<void> {
  return updateChecklistItem(id, { title: title.trim() });
}

export function tickChecklistItem(id: string, done: boolean): Promise<void> {
  return updateChecklistItem(id, { done_at: done ? nowIso() : null });
}

/** Deletes for good every item of the task whose title is empty after trimming. */
export async function removeEmptyChecklistItems(taskId: string): Promise<void> {
  const items = await select<{ id: string; title: string }>(
    "SELECT id, title FROM checklist_items WHERE task_id = $1 ORDER BY sort_index, id",
    [taskId],
  );
  const empty = items.filter((item) => item.title.trim() === "");
  if (empty.length === 0) return;
  const planner = await isPlannerTask(taskId);
  for (const item of empty) {
    await run("DELETE FROM checklist_items WHERE id = $1", [item.id]);
    if (!planner) await logPurged("checklist_item", item.id);
  }
}

/** Deletes the item for good. */
export async function deleteChecklistItem(id: string): Promise<void> {
  const owner = await select<{ task_id: string }>("SELECT task_id FROM checklist_items WHERE id = $1", [id]);
  const taskId = owner[0]?.task_id;
  const planner = taskId !== undefined && (await isPlannerTask(taskId));
  await run("DELETE FROM checklist_items WHERE id = $1", [id]);
  if (!planner) await logPurged("checklist_item", id);
  if (taskId !== undefined) await markPlannerDirty(taskId);
}
