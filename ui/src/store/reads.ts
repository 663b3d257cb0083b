// The plain reads of the store: projects and areas with their counts,
// headings, the task lists of a project and of a tag, checklists, comments,
// attachments, tags, saved filters with their state, the filter context and
// a filter's tasks, and notifications.
//
// No state and no cache: every call queries afresh, and today is taken anew
// on every call. Statement text is fixed in this module; every value is a
// bound parameter. A lookup by id gives null when no row matches.

import { compileFilter, validateFilter, type FilterContext } from "../filter/filterLanguage";
import { todayLocal, select } from "./db";
import { loadAccount } from "./settings";
import { openTest, selectTasks, visibilityTest, type TaskProjection } from "./views";

export interface AreaRow {
  id: string;
  name: string;
  emoji: string | null;
  notes: string;
  sort_index: string;
  archived_at: string | null;
  deleted_at: string | null;
  created_at: string;
  updated_at: string;
}

export interface ProjectRow {
  id: string;
  area_id: string | null;
  name: string;
  emoji: string | null;
  notes: string;
  sort_index: string;
  when_type: "scheduled" | "anytime" | "someday";
  when_date: string | null;
  deadline: string | null;
  is_shared: number;
  planner_plan_id: string | null;
  m365_group_id: string | null;
  completed_at: string | null;
  canceled_at: string | null;
  deleted_at: string | null;
  created_at: string;
  updated_at: string;
}

export interface ProjectWithCounts extends ProjectRow {
  /** Visible tasks neither deleted nor canceled, completed ones included. */
  task_total: number;
  /** Of those, the completed ones. */
  task_done: number;
}

export interface HeadingRow {
  id: string;
  project_id: string;
  name: string;
  notes: string;
  sort_index: string;
  collapsed: number;
  planner_bucket_id: string | null;
  deleted_at: string | null;
  created_at: string;
  updated_at: string;
}

export interface ChecklistItemRow {
  id: string;
  task_id: string;
  title: string;
  done_at: string | null;
  sort_index: string;
  planner_item_id: string | null;
  deleted_at: string | null;
  created_at: string;
  updated_at: string;
}

export interface TagRow {
  id: string;
  name: string;
  color: string | null;
  sort_index: string;
  favorite: number;
  deleted_at: string | null;
  created_at: string;
  updated_at: string;
}

export interface TagWithCount extends TagRow {
  /** Open, visible tasks carrying the tag. */
  task_count: number;
}

export interface FilterRow {
  id: string;
  name: string;
  color: string | null;
  query: string;
  favorite: number;
  sort_index: string;
  deleted_at: string | null;
  created_at: string;
  updated_at: string;
}

export interface FilterWithState extends FilterRow {
  /** The query's error message, or null. */
  error: string | null;
  task_count: number;
}

export interface NotificationRow {
  id: string;
  kind: string;
  title: string;
  body: string;
  occurred_at: string;
  read_at: string | null;
  ref_type: string | null;
  ref_id: string | null;
  created_at: string;
  updated_at: string;
}

export type AttachableType = "task" | "project" | "heading" | "comment";
export type Row = Record<string, unknown>;

async function first<T>(query: string, params: readonly unknown[]): Promise<T | null> {
  return (await select<T>(query, params))[0] ?? null;
}

function count(value: unknown): number {
  return Number(value ?? 0) || 0;
}

// ---------------------------------------------------------------------------
// Areas, projects and headings
// ---------------------------------------------------------------------------

const PROJECT_WITH_COUNTS =
  "SELECT p.*, " +
  "(SELECT COUNT(*) FROM tasks t WHERE t.project_id = p.id AND t.deleted_at IS NULL AND t.canceled_at IS NULL " +
  `AND ${visibilityTest("t")}) AS task_total, ` +
  "(SELECT COUNT(*) FROM tasks t WHERE t.project_id = p.id AND t.deleted_at IS NULL AND t.canceled_at IS NULL " +
  `AND t.completed_at IS NOT NULL AND ${visibilityTest("t")}) AS task_done ` +
  "FROM projects p";

/** One project with its counts, in any state; null when there is none. */
export function loadProject(id: string): Promise<ProjectWithCounts | null> {
  return first<ProjectWithCounts>(`${PROJECT_WITH_COUNTS} WHERE p.id = $1`, [id]);
}

/** The projects that are not deleted, completed or canceled, with counts, in their order. */
export function loadProjects(): Promise<ProjectWithCounts[]> {
  return select<ProjectWithCounts>(
    `${PROJECT_WITH_COUNTS} WHERE p.deleted_at IS NULL AND p.completed_at IS NULL AND p.canceled_at IS NULL ` +
      "ORDER BY p.sort_index, p.id",
  );
}

/** Live areas that are not archived, in their order. */
export function loadAreas(): Promise<AreaRow[]> {
  return select<AreaRow>(
    "SELECT * FROM areas WHERE deleted_at IS NULL AND archived_at IS NULL ORDER BY sort_index, id",
  );
}

/** Every live heading, by project and then in its order. */
export function loadAllHeadings(): Promise<HeadingRow[]> {
  return select<HeadingRow>("SELECT * FROM headings WHERE deleted_at IS NULL ORDER BY project_id, sort_index, id");
}

/** The project's live headings in their order. */
export function loadProjectHeadings(projectId: string): Promise<HeadingRow[]> {
  return select<HeadingRow>(
    "SELECT * FROM headings WHERE project_id = $1 AND deleted_at IS NULL ORDER BY sort_index, id",
    [projectId],
  );
}

/** The project's live, visible tasks in their order; open ones only unless `includeCompleted`. */
export function loadProjectTasks(projectId: string, includeCompleted = false): Promise<TaskProjection[]> {
  const state = includeCompleted ? "t.deleted_at IS NULL" : openTest("t");
  return selectTasks(`t.project_id = $1 AND ${state} AND ${visibilityTest("t")}`, "t.sort_index, t.id", [
    projectId,
  ]);
}

/** The project's live completed tasks, visible or not. */
export async function countProjectDone(projectId: string): Promise<number> {
  const row = await first<{ n: number }>(
    "SELECT COUNT(*) AS n FROM tasks WHERE project_id = $1 AND deleted_at IS NULL AND completed_at IS NOT NULL",
    [projectId],
  );
  return count(row?.n);
}

// ---------------------------------------------------------------------------
// What hangs on a task
// ---------------------------------------------------------------------------

/** The task's live checklist items in their order. */
export function loadChecklist(taskId: string): Promise<ChecklistItemRow[]> {
  return select<ChecklistItemRow>(
    "SELECT * FROM checklist_items WHERE task_id = $1 AND deleted_at IS NULL ORDER BY sort_index, id",
    [taskId],
  );
}

/** The task's live comments in the order they were written. */
export function loadComments(taskId: string): Promise<Row[]> {
  return select<Row>("SELECT * FROM comments WHERE task_id = $1 AND deleted_at IS NULL ORDER BY written_at, id", [
    taskId,
  ]);
}

/** The owner's live attachments in their order. */
export function loadAttachments(attachableType: AttachableType, attachableId: string): Promise<Row[]> {
  return select<Row>(
    "SELECT * FROM attachments WHERE attachable_type = $1 AND attachable_id = $2 AND deleted_at IS NULL " +
      "ORDER BY sort_index, id",
    [attachableType, attachableId],
  );
}

// ---------------------------------------------------------------------------
// Tags
// ---------------------------------------------------------------------------

/** Live tags in their order, each with the number of open, visible tasks carrying it. */
export function loadTags(): Promise<TagWithCount[]> {
  return select<TagWithCount>(
    "SELECT g.*, (SELECT COUNT(*) FROM task_tags tt JOIN tasks t ON t.id = tt.task_id " +
      `WHERE tt.tag_id = g.id AND ${openTest("t")} AND ${visibilityTest("t")}) AS task_count ` +
      "FROM tags g WHERE g.deleted_at IS NULL ORDER BY g.sort_index, g.id",
  );
}

/** One tag in any state; null when there is none. */
export function loadTag(id: string): Promise<TagRow | null> {
  return first<TagRow>("SELECT * FROM tags WHERE id = $1", [id]);
}

/** The live, visible tasks carrying the tag, in their order; open ones only unless `includeCompleted`. */
export function loadTagTasks(tagId: string, includeCompleted = false): Promise<TaskProjection[]> {
  const state = includeCompleted ? "t.deleted_at IS NULL" : openTest("t");
  return selectTasks(
    `EXISTS (SELECT 1 FROM task_tags tt WHERE tt.task_id = t.id AND tt.tag_id = $1) AND ${state} ` +
      `AND ${visibilityTest("t")}`,
    "t.sort_index, t.id",
    [tagId],
  );
}

// ---------------------------------------------------------------------------
// Saved filters
// ---------------------------------------------------------------------------

/** Live saved filters in their order. */
export function loadFilters(): Promise<FilterRow[]> {
  return select<FilterRow>("SELECT * FROM filters WHERE deleted_at IS NULL ORDER BY sort_index, id");
}

/** One saved filter in any state; null when there is none. */
export function loadFilter(id: string): Promise<FilterRow | null> {
  return first<FilterRow>("SELECT * FROM filters WHERE id = $1", [id]);
}

/**
 * The names a query is compiled against, read in four statements at once:
 * open projects, areas (archived ones included), headings and tags that are
 * not deleted, in no particular order; today; the own account's object id.
 */
export async function loadFilterContext(): Promise<FilterContext> {
  const [projekt, områden, rubriker, taggar, account] = await Promise.all([
    select<{ id: string; name: string; area_id: string | null }>(
      "SELECT id, name, area_id FROM projects WHERE deleted_at IS NULL AND completed_at IS NULL AND canceled_at IS NULL",
    ),
    select<{ id: string; name: string }>("SELECT id, name FROM areas WHERE deleted_at IS NULL"),
    select<{ id: string; project_id: string; name: string }>("SELECT id, project_id, name FROM headings WHERE deleted_at IS NULL"),
    select<{ id: string; name: string }>("SELECT id, name FROM tags WHERE deleted_at IS NULL"),
    loadAccount(),
  ]);
  return { idag: todayLocal(), projekt, områden, rubriker, taggar, mig: account?.oid ?? null };
}

/**
 * The visible tasks matching the query: those with a date first, by date,
 * then in their order. The compiler's error reaches the caller unchanged.
 */
export async function loadFilterTasks(query: string, context: FilterContext): Promise<TaskProjection[]> {
  const compiled = compileFilter(query, context);
  return selectTasks(
    `(${compiled.where}) AND ${visibilityTest("t")}`,
    "t.when_date IS NULL, t.when_date, t.sort_index, t.id",
    compiled.params,
  );
}

/** The number of visible tasks matching the query; 0 on any failure. */
export async function countFilterTasks(query: string, context: FilterContext): Promise<number> {
  try {
    const compiled = compileFilter(query, context);
    const row = await first<{ n: number }>(
      `SELECT COUNT(*) AS n FROM tasks t WHERE (${compiled.where}) AND ${visibilityTest("t")}`,
      compiled.params,
    );
    return count(row?.n);
  } catch {
    return 0;
  }
}

/**
 * The live saved filters, each with its error message (null when it compiles)
 * and its task count (0 with an error or a blank query). The context is read
 * once, and not at all when there is no filter.
 */
export async function loadFiltersWithCounts(): Promise<FilterWithState[]> {
  const filters = await loadFilters();
  if (filters.length === 0) return [];
  const context = await loadFilterContext();
  const result: FilterWithState[] = [];
  for (const filter of filters) {
    if (filter.query.trim() === "") {
      result.push({ ...filter, error: null, task_count: 0 });
      continue;
    }
    const error = validateFilter(filter.query, context);
    const taskCount = error === null ? await countFilterTasks(filter.query, context) : 0;
    result.push({ ...filter, error, task_count: taskCount });
  }
  return result;
}

// ---------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------

const NOTIFICATION_COLUMNS = "id, kind, title, body, occurred_at, read_at, ref_type, ref_id, created_at, updated_at";

/** Notifications, all or the unread ones, latest first, then by id. */
export function loadNotifications(unreadOnly = false): Promise<NotificationRow[]> {
  return select<NotificationRow>(
    `SELECT ${NOTIFICATION_COLUMNS} FROM notifications ${unreadOnly ? "WHERE read_at IS NULL " : ""}` +
      "ORDER BY occurred_at DESC, id",
  );
}

/** The number of unread notifications. */
export async function countUnreadNotifications(): Promise<number> {
  const row = await first<{ n: number }>("SELECT COUNT(*) AS n FROM notifications WHERE read_at IS NULL", []);
  return count(row?.n);
}
