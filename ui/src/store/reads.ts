// The plain reads of the store: projects and areas with their counts,
// headings, the task lists of a project and of a tag, checklists, comments,
// attachments, tags, saved filters with their state, the filter context and
// a filter's tasks, and notifications.
//
// No state and no cache: every call queries afresh, and today is taken anew
// on every call. Statement text is fixed in this module; every value is a
// bound parameter. A lookup by id gives null when no row matches.

import { compileFilter, FilterError, keptCountSource, type FilterContext } from "../filter/filterLanguage";
import { todayLocal, select } from "./db";
import { loadAccount } from "./settings";
import { hiddenTest, openTest, selectTasks, visibilityTest, type TaskProjection } from "./views";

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

// One project's counts are read from indexes alone: its tasks that are neither
// deleted nor canceled from idx_tasks_projekt_alla, less the hidden ones
// (untitled and created on another device) among them, which only the small
// idx_tasks_namnlosa_hela of untitled tasks holds. The statements name their
// indexes, as the view counts do, so that no estimate of the planner's can
// send them through the task rows.
const COUNTED_TASKS = "project_id IS NOT NULL AND deleted_at IS NULL AND canceled_at IS NULL";
const ALL_OF_PROJECT = "tasks INDEXED BY idx_tasks_projekt_alla";
const UNTITLED_OF_PROJECT = "tasks INDEXED BY idx_tasks_namnlosa_hela";

// One project: a range of each index, for the project alone.
function projectCount(more: string): string {
  const own = `project_id = p.id AND ${COUNTED_TASKS}${more}`;
  return (
    `(SELECT COUNT(*) FROM ${ALL_OF_PROJECT} WHERE ${own}) - ` +
    `(SELECT COUNT(*) FROM ${UNTITLED_OF_PROJECT} WHERE ${own} AND ${hiddenTest()})`
  );
}

const PROJECT_COUNTS =
  `${projectCount("")} AS task_total, ${projectCount(" AND completed_at IS NOT NULL")} AS task_done`;
const PROJECT_WITH_COUNTS = `SELECT p.*, ${PROJECT_COUNTS} FROM projects p`;

// Every project's counts: those the database keeps per project as its tasks
// change (project_task_counts, migrations 10 and 12), less the hidden ones,
// grouped by project from the small index of untitled tasks. No task row is
// read. Each kept row carries the tasks' change counter as it stood when the
// row was last written, so the rows that changed after a counter was read
// are read alone (`changed >= counter`: the counter is counted up before or
// after the row is written).
const KEPT_PROJECT_COUNTS = "SELECT project_id, tasks AS task_total, done AS task_done FROM project_task_counts";
const KEPT_PROJECT_COUNTS_SINCE =
  `${KEPT_PROJECT_COUNTS} INDEXED BY idx_project_task_counts_andrad WHERE changed >= $1`;
const HIDDEN_PROJECT_COUNTS =
  "SELECT project_id, COUNT(*) AS task_total, COUNT(completed_at) AS task_done " +
  `FROM ${UNTITLED_OF_PROJECT} WHERE ${COUNTED_TASKS} AND ${hiddenTest()} GROUP BY project_id`;

/** A project's counts as ProjectWithCounts carries them. */
export type ProjectCounts = Pick<ProjectWithCounts, "task_total" | "task_done">;

async function countsByProject(query: string, values: readonly unknown[] = []): Promise<Map<string, ProjectCounts>> {
  const rows = await select<ProjectCounts & { project_id: string }>(query, values);
  return new Map(
    rows.map(({ project_id, task_total, task_done }) => [project_id, { task_total: count(task_total), task_done: count(task_done) }]),
  );
}

/**
 * The counts the database keeps per project, hidden tasks included: of every
 * project, or, given the tasks' change counter as it was read before, of
 * those whose counts were written since (a project that lost its last task
 * is there with zeros).
 */
export function loadKeptProjectCounts(since: number | null = null): Promise<Map<string, ProjectCounts>> {
  return since === null ? countsByProject(KEPT_PROJECT_COUNTS) : countsByProject(KEPT_PROJECT_COUNTS_SINCE, [since]);
}

/** The hidden tasks (untitled and created on another device) among each project's counted ones. */
export function loadHiddenProjectCounts(): Promise<Map<string, ProjectCounts>> {
  return countsByProject(HIDDEN_PROJECT_COUNTS);
}

/** The kept counts less the hidden tasks, by project id. */
export function lessHidden(
  kept: ReadonlyMap<string, ProjectCounts>,
  hidden: ReadonlyMap<string, ProjectCounts>,
): Map<string, ProjectCounts> {
  const counts = new Map<string, ProjectCounts>();
  for (const [id, { task_total, task_done }] of kept) {
    const less = hidden.get(id);
    counts.set(
      id,
      less ? { task_total: task_total - less.task_total, task_done: task_done - less.task_done } : { task_total, task_done },
    );
  }
  return counts;
}

/** The counts of every project that has counted tasks, in any state, by project id. */
export async function loadProjectCounts(): Promise<Map<string, ProjectCounts>> {
  const [kept, hidden] = await Promise.all([loadKeptProjectCounts(), loadHiddenProjectCounts()]);
  return lessHidden(kept, hidden);
}

/** The projects that are not deleted, completed or canceled, in their order, without counts. */
export function loadProjectRows(): Promise<ProjectRow[]> {
  return select<ProjectRow>(
    "SELECT * FROM projects WHERE deleted_at IS NULL AND completed_at IS NULL AND canceled_at IS NULL " +
      "ORDER BY sort_index, id",
  );
}

/** The projects with their counts (0 for a project that has none). */
export function withProjectCounts(rows: readonly ProjectRow[], counts: ReadonlyMap<string, ProjectCounts>): ProjectWithCounts[] {
  return rows.map((row) => ({ ...row, ...(counts.get(row.id) ?? { task_total: 0, task_done: 0 }) }));
}

/** One project with its counts, in any state; null when there is none. */
export function loadProject(id: string): Promise<ProjectWithCounts | null> {
  return first<ProjectWithCounts>(`${PROJECT_WITH_COUNTS} WHERE p.id = $1`, [id]);
}

/**
 * The projects that are not deleted, completed or canceled, with counts, in
 * their order: the rows and the counts read side by side.
 */
export async function loadProjects(): Promise<ProjectWithCounts[]> {
  const [rows, counts] = await Promise.all([loadProjectRows(), loadProjectCounts()]);
  return withProjectCounts(rows, counts);
}

/** What a project's page shows above its list. */
export interface ProjectHead {
  /** The project with its counts, in any state; null when there is none. */
  project: ProjectWithCounts | null;
  /** Its live headings in their order. */
  headings: HeadingRow[];
  /** Its live completed tasks, visible or not (countProjectDone). */
  completed: number;
}

/**
 * The project, its headings and its number of completed tasks: two
 * statements sent together, the project's row carrying the number.
 */
export async function loadProjectHead(projectId: string): Promise<ProjectHead> {
  const [row, headings] = await Promise.all([
    first<ProjectWithCounts & { completed_count: number }>(
      `SELECT p.*, ${PROJECT_COUNTS}, ${doneOfProject("p.id")} AS completed_count FROM projects p WHERE p.id = $1`,
      [projectId],
    ),
    loadProjectHeadings(projectId),
  ]);
  if (row === null) return { project: null, headings, completed: 0 };
  const { completed_count, ...project } = row;
  return { project, headings, completed: count(completed_count) };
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

/** The number of live completed tasks, visible or not, of the project `id` names (a parameter or a column). */
function doneOfProject(id: string): string {
  return `(SELECT COUNT(*) FROM tasks WHERE project_id = ${id} AND deleted_at IS NULL AND completed_at IS NOT NULL)`;
}

/** The project's live completed tasks, visible or not. */
export async function countProjectDone(projectId: string): Promise<number> {
  const row = await first<{ n: number }>(`SELECT ${doneOfProject("$1")} AS n`, [projectId]);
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

// The tags' counts: the links to open tasks, which the database keeps per tag
// as they change (tag_open_counts, migration 9), less the hidden ones among
// them, found among the open untitled tasks of idx_tasks_namnlosa. No task
// row is read.
const TAGS_WITH_COUNTS =
  "SELECT g.*, IFNULL(c.open_tasks, 0) - IFNULL(h.n, 0) AS task_count FROM tags g " +
  "LEFT JOIN tag_open_counts c ON c.tag_id = g.id " +
  "LEFT JOIN (SELECT tt.tag_id, COUNT(*) AS n FROM tasks t INDEXED BY idx_tasks_namnlosa " +
  `JOIN task_tags tt ON tt.task_id = t.id WHERE ${openTest("t")} AND ${hiddenTest("t")} GROUP BY tt.tag_id) h ` +
  "ON h.tag_id = g.id " +
  "WHERE g.deleted_at IS NULL ORDER BY g.sort_index, g.id";

/** Live tags in their order, each with the number of open, visible tasks carrying it. */
export function loadTags(): Promise<TagWithCount[]> {
  return select<TagWithCount>(TAGS_WITH_COUNTS);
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

// A task is visible unless it is hidden (untitled, and created on another
// device), and the hidden ones are found among the untitled tasks of
// idx_tasks_namnlosa_hela alone, once per statement: so a count tests only
// the row id of a task, which every index holds, besides the columns its
// query tests. An index holding those serves the count without reading a
// task row: a tag's tasks, say, are looked up by id in idx_tasks_tillstand
// (migration 10) rather than in the table, which right after a write costs a
// page read per task.
const VISIBLE_BY_ROW_ID =
  `t.rowid NOT IN (SELECT rowid FROM tasks INDEXED BY idx_tasks_namnlosa_hela WHERE ${hiddenTest()})`;

// The open tasks as the database keeps them counted by kind, date and
// deadline (view_task_counts), under the alias and with the columns a
// query's condition reads: a condition that reads nothing else counts the
// rows that meet it as it would count the tasks.
const OPEN_BY_DATE =
  "(SELECT when_type, when_date, deadline, NULL AS completed_at, NULL AS canceled_at, NULL AS deleted_at, tasks " +
  "FROM view_task_counts INDEXED BY idx_view_task_counts_hela WHERE list = 'open') t";

/** A saved filter's count: the statement (its value as `n`) and its values. */
interface FilterCount {
  query: string;
  params: string[];
}

/**
 * The statement counting the query's visible tasks, its values numbered
 * after `before`. A query that a kept count can answer (keptCountSource) is
 * counted there, less the hidden tasks that meet it, which the small indexes
 * of untitled tasks hold; any other reads its tasks, through whatever index
 * its condition can use. The compiler's FilterError reaches the caller.
 */
function filterCount(query: string, context: FilterContext, before = 0): FilterCount {
  const compiled = compileFilter(query, context, before);
  const source = keptCountSource(query, context);
  if (source === null) {
    return {
      query: `SELECT COUNT(*) AS n FROM tasks t WHERE (${compiled.where}) AND ${VISIBLE_BY_ROW_ID}`,
      params: compiled.params,
    };
  }
  const hidden = (index: string) =>
    `(SELECT COUNT(*) FROM tasks t INDEXED BY ${index} WHERE (${compiled.where}) AND ${hiddenTest("t")})`;
  if (source.från === "datum") {
    return {
      query: `SELECT (SELECT IFNULL(SUM(t.tasks), 0) FROM ${OPEN_BY_DATE} WHERE ${compiled.where}) - ${hidden("idx_tasks_namnlosa")} AS n`,
      params: compiled.params,
    };
  }
  const id = `$${before + compiled.params.length + 1}`;
  const kept =
    source.från === "projekt"
      ? `(SELECT IFNULL(SUM(tasks - done), 0) FROM project_task_counts WHERE project_id = ${id})`
      : `(SELECT IFNULL(SUM(open_tasks), 0) FROM tag_open_counts WHERE tag_id = ${id})`;
  const index = source.från === "projekt" ? "idx_tasks_namnlosa_hela" : "idx_tasks_namnlosa";
  return { query: `SELECT ${kept} - ${hidden(index)} AS n`, params: [...compiled.params, source.id] };
}

/**
 * The number of visible tasks matching the query; 0 on any failure. The
 * statement is the one the compiler's depth limits were measured in.
 */
export async function countFilterTasks(query: string, context: FilterContext): Promise<number> {
  try {
    const counted = filterCount(query, context);
    const row = await first<{ n: number }>(counted.query, counted.params);
    return count(row?.n);
  } catch {
    return 0;
  }
}

/**
 * Values one statement of filter counts may bind: far below SQLite's limit
 * (32,766), and still more than any list of saved filters a person keeps.
 */
const FILTER_COUNT_VALUES = 10_000;

/**
 * The counts of the queries, in one statement: one sub-select per query, each
 * numbering its values after those of the queries before it (`counted`, made
 * with that offset), and each read from a kept count or through whatever
 * index its own condition can use. When that statement cannot run (too many
 * values, or nested too deep once the queries stand side by side), each query
 * is counted by itself, as countFilterTasks does.
 */
async function countFiltersTogether(
  queries: readonly { query: string; counted: FilterCount }[],
  context: FilterContext,
): Promise<number[]> {
  if (queries.length === 0) return [];
  const params = queries.flatMap((q) => q.counted.params);
  if (params.length <= FILTER_COUNT_VALUES) {
    try {
      const columns = queries.map((q, i) => `(${q.counted.query}) AS n${i}`);
      const row = await first<Record<string, unknown>>(`SELECT ${columns.join(", ")}`, params);
      return queries.map((_, i) => count(row?.[`n${i}`]));
    } catch {
      // Counted one by one below.
    }
  }
  const counts: number[] = [];
  for (const { query } of queries) counts.push(await countFilterTasks(query, context));
  return counts;
}

/**
 * The live saved filters, each with its error message (null when it compiles)
 * and its task count (0 with an error or a blank query). The context is read
 * once, and not at all when there is no filter; the counts of all filters
 * come in one statement.
 */
export async function loadFiltersWithCounts(): Promise<FilterWithState[]> {
  const filters = await loadFilters();
  if (filters.length === 0) return [];
  return withFilterCounts(filters, await loadFilterContext());
}

/** The filters, each with its error message and task count against `context` (loadFiltersWithCounts). */
export async function withFilterCounts(filters: readonly FilterRow[], context: FilterContext): Promise<FilterWithState[]> {
  const counted: { query: string; counted: FilterCount }[] = [];
  let offset = 0;
  // Per filter its error, or the place of its count in `counted`.
  const states = filters.map((filter): { error: string | null; place: number | null } => {
    if (filter.query.trim() === "") return { error: null, place: null };
    try {
      const count = filterCount(filter.query, context, offset);
      offset += count.params.length;
      return { error: null, place: counted.push({ query: filter.query, counted: count }) - 1 };
    } catch (error) {
      // Any other fault is the caller's, as with validateFilter.
      if (error instanceof FilterError) return { error: error.message, place: null };
      throw error;
    }
  });
  const counts = await countFiltersTogether(counted, context);
  return filters.map((filter, i) => {
    const { error, place } = states[i]!;
    return { ...filter, error, task_count: place === null ? 0 : counts[place]! };
  });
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
