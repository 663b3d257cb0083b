// The fixed views and the task projection: which tasks each of "Inkorg",
// "Idag", "Kommande", "När som helst", "Någon gång", "Loggbok" and
// "Papperskorg" holds, the row every task list receives, a view's or a
// project's list a page at a time, the sidebar's counts with their overdue
// badges, and the trash listing.
//
// A task belongs to a view by its own fields alone (never by its project,
// area or heading), so "Idag" and "Kommande" are conditions over `when_type`
// and `when_date`, not stored states. Today is never written into a
// statement: every view condition refers to $1, which the statement binds to
// today's local date. The conditions keep the shape of the schema's partial
// indexes on `tasks`, so each list is read from an index in its own order,
// whole or a page at a time from a cursor on. The sidebar's counts are kept
// by the database as tasks change, and read no task row at all.
//
// Statement text is composed only from the fixed texts below; an alias is
// checked against TASK_ALIASES. Every value is a bound parameter.

import { getDatabase, todayLocal } from "./db";

export type ViewId = "inbox" | "today" | "upcoming" | "anytime" | "someday" | "logbook" | "trash";
export type OpenViewId = "inbox" | "today" | "upcoming" | "anytime" | "someday";
export type ListViewId = Exclude<ViewId, "trash">;

/** Every fixed view in sidebar order with its label. */
export const VIEWS: readonly { id: ViewId; label: string }[] = [
  { id: "inbox", label: "Inkorg" },
  { id: "today", label: "Idag" },
  { id: "upcoming", label: "Kommande" },
  { id: "anytime", label: "När som helst" },
  { id: "someday", label: "Någon gång" },
  { id: "logbook", label: "Loggbok" },
  { id: "trash", label: "Papperskorg" },
];

export const VIEW_LABELS: Readonly<Record<ViewId, string>> = Object.fromEntries(
  VIEWS.map((v) => [v.id, v.label]),
) as Record<ViewId, string>;

/** The views of open tasks; only they carry an overdue count. */
export const openViews: readonly OpenViewId[] = ["inbox", "today", "upcoming", "anytime", "someday"];

/** The aliases a task statement may give `tasks`: none, or `t` (compiled filters name `t.`). */
const TASK_ALIASES: ReadonlySet<string> = new Set(["", "t"]);

function checkedAlias(alias: string): string {
  if (!TASK_ALIASES.has(alias)) throw new Error(`Ogiltigt tabellalias för uppgifter: ${alias}`);
  return alias;
}

function columnPrefix(alias: string): string {
  return alias === "" ? "" : `${alias}.`;
}

/** Completed, canceled and deleted tasks are not open. */
export function openTest(alias = ""): string {
  const p = columnPrefix(checkedAlias(alias));
  return `${p}completed_at IS NULL AND ${p}canceled_at IS NULL AND ${p}deleted_at IS NULL`;
}

/**
 * Hides an untitled task that another device created and is still typing: it
 * passes when it has a title, or when no 'created' clock row names another
 * device. Without a device id the comparison yields null and the task passes.
 */
export function visibilityTest(alias = ""): string {
  const table = tableName(alias);
  return `(${table}.title <> '' OR NOT ${createdElsewhere(table)})`;
}

/** The negation of the visibility test: untitled, and created by another device. */
export function hiddenTest(alias = ""): string {
  const table = tableName(alias);
  return `${table}.title = '' AND ${createdElsewhere(table)}`;
}

/** A 'created' clock row of the task names a device other than this one. */
function createdElsewhere(table: string): string {
  return (
    `EXISTS (SELECT 1 FROM field_clock vis_clock ` +
    `WHERE vis_clock.entity_type = 'task' AND vis_clock.entity_id = ${table}.id ` +
    `AND vis_clock.field = 'created' ` +
    `AND vis_clock.device_id <> (SELECT value FROM settings WHERE key = 'sync.device_id'))`
  );
}

/** How a statement names `tasks` under the alias: the alias, or the table itself. */
function tableName(alias: string): string {
  const checked = checkedAlias(alias);
  return checked === "" ? "tasks" : checked;
}

/** Trashed, and not trashed together with its project (that project is listed instead). */
function trashCondition(p: string, table: string): string {
  return (
    `${p}deleted_at IS NOT NULL AND NOT EXISTS (SELECT 1 FROM projects trash_project ` +
    `WHERE trash_project.id = ${table}.project_id AND trash_project.deleted_at = ${table}.deleted_at)`
  );
}

// "Idag" tests its date rather than searching by it ("+" keeps the test from
// the index): its list is read from idx_tasks_vy_ordning in the list's order.
// Without statistics (the program never runs ANALYZE) the planner would
// otherwise start from the date range of idx_tasks_when and sort everything
// before today, also for a first page of 200 tasks.
const OWN_CONDITIONS: Readonly<Record<ViewId, (p: string, table: string) => string>> = {
  inbox: (p) => `${p}when_type = 'inbox'`,
  today: (p) => `${p}when_type = 'scheduled' AND +${p}when_date <= $1`,
  upcoming: (p) => `${p}when_type = 'scheduled' AND ${p}when_date > $1`,
  anytime: (p) => `${p}when_type = 'anytime'`,
  someday: (p) => `${p}when_type = 'someday'`,
  logbook: (p) => `${p}completed_at IS NOT NULL AND ${p}deleted_at IS NULL`,
  trash: trashCondition,
};

function isOpenView(view: ViewId): view is OpenViewId {
  return (openViews as readonly string[]).includes(view);
}

function checkedView(view: string): ViewId {
  if (!Object.hasOwn(OWN_CONDITIONS, view)) throw new Error(`Okänd vy: ${view}`);
  return view as ViewId;
}

/**
 * The view's condition over `tasks` (under `alias`, empty for none), with
 * today as parameter 1: the view's own test, the open test for the five open
 * views, and the visibility test for all but "logbook" and "trash".
 */
export function viewPredicate(view: ViewId, alias = ""): string {
  const id = checkedView(view);
  return composedPredicate(id, alias, OWN_CONDITIONS[id]);
}

/** viewPredicate with `own` in place of the view's own test. */
function composedPredicate(view: ViewId, alias: string, own: (p: string, table: string) => string): string {
  const checked = checkedAlias(alias);
  const parts = [own(columnPrefix(checked), tableName(checked))];
  if (isOpenView(view)) parts.push(openTest(checked), visibilityTest(checked));
  return parts.join(" AND ");
}

const VIEW_ORDER: Readonly<Record<ListViewId, string>> = {
  inbox: "t.sort_index, t.id",
  today: "t.sort_index, t.id",
  upcoming: "t.when_date, t.sort_index, t.id",
  anytime: "t.sort_index, t.id",
  someday: "t.sort_index, t.id",
  logbook: "t.completed_at DESC, t.id",
};

// ---------------------------------------------------------------------------
// The task projection
// ---------------------------------------------------------------------------

/** A tag as a task list shows it. */
export interface TaskTag {
  id: string;
  name: string;
  color: string | null;
}

/** A `tasks` row. */
export interface TaskRow {
  id: string;
  project_id: string | null;
  heading_id: string | null;
  area_id: string | null;
  title: string;
  notes: string;
  when_type: "inbox" | "scheduled" | "anytime" | "someday";
  when_date: string | null;
  deadline: string | null;
  sort_index: string;
  assignee_oid: string | null;
  repeat_rule: string | null;
  repeat_parent_id: string | null;
  source_type: string | null;
  source_url: string | null;
  source_label: string | null;
  origin: "local" | "planner" | "todo";
  planner_task_id: string | null;
  planner_etag: string | null;
  planner_dirty: number;
  todo_task_id: string | null;
  todo_external_id: string | null;
  todo_completed: number;
  completed_at: string | null;
  canceled_at: string | null;
  deleted_at: string | null;
  created_at: string;
  updated_at: string;
}

/** The row of every task list and of loadTask. */
export interface TaskProjection extends TaskRow {
  project_name: string | null;
  project_emoji: string | null;
  heading_name: string | null;
  checklist_total: number;
  checklist_done: number;
  attachment_count: number;
  comment_count: number;
  /**
   * Changes with every write to one of the task's live comments, another
   * device's included (a comment's id, time of its last write, length and
   * time of editing, for each): null without comments.
   */
  comment_stamp: string | null;
  tags: TaskTag[];
}

/** The projection's columns over `tasks t` and its project `p`. */
const TASK_COLUMNS =
  "t.*, p.name AS project_name, p.emoji AS project_emoji, " +
  "(SELECT h.name FROM headings h WHERE h.id = t.heading_id AND h.deleted_at IS NULL) AS heading_name, " +
  "(SELECT COUNT(*) FROM checklist_items c WHERE c.task_id = t.id AND c.deleted_at IS NULL) AS checklist_total, " +
  "(SELECT COUNT(*) FROM checklist_items c WHERE c.task_id = t.id AND c.deleted_at IS NULL " +
  "AND c.done_at IS NOT NULL) AS checklist_done, " +
  "(SELECT COUNT(*) FROM attachments a WHERE a.attachable_type = 'task' AND a.attachable_id = t.id " +
  "AND a.deleted_at IS NULL) AS attachment_count, " +
  "(SELECT COUNT(*) FROM comments m WHERE m.task_id = t.id AND m.deleted_at IS NULL) AS comment_count, " +
  "(SELECT group_concat(m.id || ' ' || m.updated_at || ' ' || length(m.body) || ' ' || IFNULL(m.edited_at, ''), ',') " +
  "FROM comments m WHERE m.task_id = t.id AND m.deleted_at IS NULL) AS comment_stamp";

const TASK_SOURCE = "FROM tasks t LEFT JOIN projects p ON p.id = t.project_id";

/**
 * The projection's select list and source over `tasks t`. The heading name is
 * a primary-key lookup in the column list rather than a join, so the same text
 * serves every task statement.
 */
export const TASK_PROJECTION = `SELECT ${TASK_COLUMNS} ${TASK_SOURCE}`;

/**
 * The projection as the task lists select it: with a last column `tags`, the
 * ids of the task's tags as a JSON list in no particular order (an index
 * search per task), which the page turns into the tags themselves.
 */
const LISTED_COLUMNS =
  `${TASK_COLUMNS}, (SELECT json_group_array(tt.tag_id) FROM task_tags tt WHERE tt.task_id = t.id) AS tags`;
const LISTED_PROJECTION = `SELECT ${LISTED_COLUMNS} ${TASK_SOURCE}`;

/** A row of LISTED_PROJECTION: `tags` holds the ids' JSON text until withTags replaces it. */
type ListedRow = Omit<TaskProjection, "tags"> & { tags: unknown };

const NO_TAG_IDS = "[]";

/** Task ids per tag statement, well inside SQLite's parameter limit. */
export const TAG_SLICE = 500;

/**
 * The rows, each with `tags`: its tags that are not deleted, ordered by the
 * tags' sort key, then id. One statement per slice of 500 rows; none for an
 * empty list.
 */
export async function attachTags<T extends { id: string }>(rows: readonly T[]): Promise<(T & { tags: TaskTag[] })[]> {
  if (rows.length === 0) return [];
  const db = await getDatabase();
  const byTask = new Map<string, TaskTag[]>();
  for (let start = 0; start < rows.length; start += TAG_SLICE) {
    const ids = rows.slice(start, start + TAG_SLICE).map((r) => r.id);
    const marks = ids.map((_, i) => `$${i + 1}`).join(", ");
    const found = await db.select<{ task_id: string; id: string; name: string; color: string | null }>(
      "SELECT tt.task_id, g.id, g.name, g.color FROM task_tags tt JOIN tags g ON g.id = tt.tag_id " +
        `WHERE tt.task_id IN (${marks}) AND g.deleted_at IS NULL ORDER BY g.sort_index, g.id`,
      ids,
    );
    for (const { task_id, id, name, color } of found) {
      let list = byTask.get(task_id);
      if (list === undefined) byTask.set(task_id, (list = []));
      list.push({ id, name, color });
    }
  }
  return rows.map((row) => ({ ...row, tags: byTask.get(row.id) ?? [] }));
}

/**
 * Turns each row's tag ids into its tags, in place: the tags that are not
 * deleted, ordered by the tags' sort key, then id. The live tags are read in
 * that order in one statement, and only when some row has a tag at all.
 */
async function withTags(rows: ListedRow[]): Promise<TaskProjection[]> {
  let rank: Map<string, number> | null = null;
  let live: TaskTag[] = [];
  for (const row of rows) {
    if (row.tags === NO_TAG_IDS) {
      row.tags = [];
      continue;
    }
    if (rank === null) {
      const db = await getDatabase();
      live = await db.select<TaskTag>("SELECT id, name, color FROM tags WHERE deleted_at IS NULL ORDER BY sort_index, id");
      rank = new Map(live.map((tag, i) => [tag.id, i]));
    }
    const places: number[] = [];
    for (const id of JSON.parse(String(row.tags)) as string[]) {
      const place = rank.get(id);
      if (place !== undefined) places.push(place);
    }
    places.sort((a, b) => a - b);
    row.tags = places.map((place) => {
      const { id, name, color } = live[place]!;
      return { id, name, color };
    });
  }
  return rows as TaskProjection[];
}

/** Selects the projection with its tags under `where` and `order`. */
export async function selectTasks(where: string, order: string, params: readonly unknown[]): Promise<TaskProjection[]> {
  const db = await getDatabase();
  const rows = await db.select<ListedRow>(`${LISTED_PROJECTION} WHERE ${where} ORDER BY ${order}`, params);
  return withTags(rows);
}

/** The condition, order and values of a list view's statement, today taken now. */
export function viewTasksQuery(view: ListViewId): { where: string; order: string; params: string[] } {
  if (checkedView(view) === "trash") throw new Error("Papperskorgen listas med loadTrashItems");
  const where = viewPredicate(view, "t");
  // Only "Idag" and "Kommande" name today; a statement binds no more values than it names.
  return { where, order: VIEW_ORDER[view], params: where.includes("$1") ? [todayLocal()] : [] };
}

/** The tasks of one of the six list views in the view's order. */
export async function loadViewTasks(view: ListViewId): Promise<TaskProjection[]> {
  const { where, order, params } = viewTasksQuery(view);
  return selectTasks(where, order, params);
}

/** Tasks per page of a view's list unless the caller asks for another number. */
export const VIEW_PAGE_SIZE = 200;

/** Where a page of a view's list ended: the view, and the last task's place in the view's order. */
export interface ViewCursor {
  readonly view: ListViewId;
  readonly key: readonly unknown[];
}

/** One page of a view's list, and the cursor of the next page (null after the last). */
export interface ViewPage {
  tasks: TaskProjection[];
  next: ViewCursor | null;
}

// Each list's order as the columns of its key, and the condition "after the
// key" in that order over the parameters from `n` on. The keys are never
// null: `sort_index` and `id` are NOT NULL, "Kommande" holds only dated tasks
// and the logbook only completed ones.
const SORT_KEY = {
  columns: ["sort_index", "id"],
  after: (n: number) => `(t.sort_index, t.id) > ($${n}, $${n + 1})`,
} as const;

interface ViewKey {
  columns: readonly (keyof TaskRow)[];
  after: (n: number) => string;
  /** The view's own test after a cursor, when it must differ from the view's. */
  ownAfter?: (p: string, table: string) => string;
}

const VIEW_KEYS: Readonly<Record<ListViewId, ViewKey>> = {
  inbox: SORT_KEY,
  today: SORT_KEY,
  anytime: SORT_KEY,
  someday: SORT_KEY,
  // The date test stays, but as a test only ("+" keeps it from the index):
  // the index must be read from the cursor on, and given two lower bounds of
  // the date the planner starts at today's.
  upcoming: {
    columns: ["when_date", "sort_index", "id"],
    after: (n) => `(t.when_date, t.sort_index, t.id) > ($${n}, $${n + 1}, $${n + 2})`,
    ownAfter: (p) => `${p}when_type = 'scheduled' AND +${p}when_date > $1`,
  },
  // Latest first, then by id: the time range comes first so that the
  // logbook's index reads from the cursor on.
  logbook: {
    columns: ["completed_at", "id"],
    after: (n) => `t.completed_at <= $${n} AND (t.completed_at < $${n} OR t.id > $${n + 1})`,
  },
};

/**
 * A page of one of the six list views: at most `limit` tasks in the view's
 * order, from the start or after `after` (the previous page's `next`). Each
 * page is read from the view's index from the cursor on, so the first rows of
 * a long list come as fast as those of a short one. Today is taken anew for
 * each page, and a task changed between two pages shows where it stands now.
 */
export async function loadViewTasksPage(
  view: ListViewId,
  after: ViewCursor | null = null,
  limit: number = VIEW_PAGE_SIZE,
): Promise<ViewPage> {
  if (!Number.isSafeInteger(limit) || limit < 1) throw new Error(`Ogiltig sidstorlek: ${limit}`);
  const { where, order, params } = viewTasksQuery(view);
  const key = VIEW_KEYS[view];
  const values: unknown[] = [...params];
  let condition = where;
  if (after !== null) {
    if (after.view !== view || after.key.length !== key.columns.length) {
      throw new Error(`Sidmarkören hör inte till vyn ${VIEW_LABELS[view]}`);
    }
    if (key.ownAfter) condition = composedPredicate(view, "t", key.ownAfter);
    condition += ` AND ${key.after(values.length + 1)}`;
    values.push(...after.key);
  }
  // One row more than asked for tells whether another page follows.
  values.push(limit + 1);
  const db = await getDatabase();
  const rows = await db.select<ListedRow>(
    `${LISTED_PROJECTION} WHERE ${condition} ORDER BY ${order} LIMIT $${values.length}`,
    values,
  );
  const { tasks, last } = await pageOf(rows, limit);
  return { tasks, next: last ? { view, key: key.columns.map((column) => last[column]) } : null };
}

/**
 * The rows of a page read with one row more than `limit`, as tasks with their
 * tags, and the last task when another page follows (null after the last).
 */
async function pageOf(rows: ListedRow[], limit: number): Promise<{ tasks: TaskProjection[]; last: TaskProjection | null }> {
  const more = rows.length > limit;
  if (more) rows.length = limit;
  const tasks = await withTags(rows);
  return { tasks, last: more ? (tasks[tasks.length - 1] ?? null) : null };
}

// ---------------------------------------------------------------------------
// A project's list, a page at a time
// ---------------------------------------------------------------------------

/** Where a page of a project's list ended: the project, whether it lists completed tasks, the last task's key. */
export interface ProjectCursor {
  readonly projectId: string;
  readonly includeCompleted: boolean;
  readonly key: readonly unknown[];
}

/** One page of a project's list, and the cursor of the next page (null after the last). */
export interface ProjectPage {
  tasks: TaskProjection[];
  next: ProjectCursor | null;
}

// A project's list is read from idx_tasks_projekt in the list's order, the
// sort key; the few ties are put in order of id as they come. The statement
// names the index: the open test names every column of idx_tasks_projekt_alla
// (which counts the sidebar's projects), and given that index the planner
// would sort the whole project, computing every row's projection, for a page.
const PROJECT_LIST_SOURCE = "FROM tasks t INDEXED BY idx_tasks_projekt LEFT JOIN projects p ON p.id = t.project_id";

/**
 * A page of the project's live, visible tasks (open ones only unless
 * `includeCompleted`), at most `limit` in their order (sort key, then id),
 * from the start or after `after` (the previous page's `next`). The pages
 * together hold what loadProjectTasks reads at once, in the same order; the
 * page groups them in sections. A task changed between two pages shows where
 * it stands now.
 */
export async function loadProjectTasksPage(
  projectId: string,
  includeCompleted = false,
  after: ProjectCursor | null = null,
  limit: number = VIEW_PAGE_SIZE,
): Promise<ProjectPage> {
  if (!Number.isSafeInteger(limit) || limit < 1) throw new Error(`Ogiltig sidstorlek: ${limit}`);
  const state = includeCompleted ? "t.deleted_at IS NULL" : openTest("t");
  const values: unknown[] = [projectId];
  let condition = `t.project_id = $1 AND ${state} AND ${visibilityTest("t")}`;
  if (after !== null) {
    if (
      after.projectId !== projectId ||
      after.includeCompleted !== includeCompleted ||
      after.key.length !== SORT_KEY.columns.length
    ) {
      throw new Error("Sidmarkören hör inte till projektets lista");
    }
    condition += ` AND ${SORT_KEY.after(values.length + 1)}`;
    values.push(...after.key);
  }
  values.push(limit + 1);
  const db = await getDatabase();
  const rows = await db.select<ListedRow>(
    `SELECT ${LISTED_COLUMNS} ${PROJECT_LIST_SOURCE} WHERE ${condition} ORDER BY t.sort_index, t.id ` +
      `LIMIT $${values.length}`,
    values,
  );
  const { tasks, last } = await pageOf(rows, limit);
  return {
    tasks,
    next: last ? { projectId, includeCompleted, key: SORT_KEY.columns.map((column) => last[column]) } : null,
  };
}

/** One task as the lists show it, in any state; null when there is none. */
export async function loadTask(id: string): Promise<TaskProjection | null> {
  return (await selectTasks("t.id = $1", "t.id", [id]))[0] ?? null;
}

// ---------------------------------------------------------------------------
// Counts
// ---------------------------------------------------------------------------

export interface ViewCounts {
  inbox: number;
  today: number;
  upcoming: number;
  anytime: number;
  someday: number;
  logbook: number;
  trash: number;
  overdue: Record<OpenViewId, number>;
}

const OVERDUE = "deadline IS NOT NULL AND deadline <= $1";

// The database keeps the open tasks counted by kind, date and deadline, and
// the logbook's in one row (view_task_counts, migration 10); its triggers
// count them as tasks are written, whoever writes them. A view's own test
// and the overdue test read those columns as they read a task's, so each
// count is the sum of the rows that meet them, and "Idag", "Kommande" and
// the badges follow the day with nothing rewritten. The index holding each
// row's count answers the sums alone.
const OPEN_COUNTED = "view_task_counts INDEXED BY idx_view_task_counts_hela WHERE list = 'open'";

// The hidden tasks among a view's (untitled and created by another device),
// `more` narrowing it further: counted in the small index of untitled open
// tasks, and subtracted from the kept count, which holds them too.
function hiddenCount(view: OpenViewId, more: string): string {
  return (
    "(SELECT COUNT(*) FROM tasks INDEXED BY idx_tasks_namnlosa " +
    `WHERE ${OWN_CONDITIONS[view]("", "tasks")} AND ${openTest()}${more} AND ${hiddenTest()})`
  );
}

// An open view's count, `more` narrowing it further.
function openCount(view: OpenViewId, more: string): string {
  const kept = `(SELECT IFNULL(SUM(tasks), 0) FROM ${OPEN_COUNTED} AND ${OWN_CONDITIONS[view]("", "tasks")}${more})`;
  return `${kept} - ${hiddenCount(view, more)}`;
}

// The tasks in the trash: every deleted task less those deleted together
// with their project (which the trash shows as the project), each counted in
// an index. Testing each deleted task against its project instead looks the
// project up once per task.
const TRASHED_TASKS =
  "((SELECT COUNT(*) FROM tasks INDEXED BY idx_tasks_papperskorg WHERE deleted_at IS NOT NULL) - " +
  "(SELECT COUNT(*) FROM projects p INDEXED BY idx_projects_papperskorg " +
  "JOIN tasks t INDEXED BY idx_tasks_projekt_alla ON t.project_id = p.id AND t.deleted_at = p.deleted_at " +
  "WHERE p.deleted_at IS NOT NULL))";

// Every view's count and the open views' overdue badges (those whose deadline
// is today or earlier). No task row is read: the kept counts are a few rows
// per date, the hidden ones and the trash come from indexes. The statement
// names the index of the hidden ones, so the counts never depend on the
// planner's estimates (the program runs without statistics).
export const COUNTS_STATEMENT =
  "SELECT " +
  [
    ...openViews.map((v) => `${openCount(v, "")} AS ${v}`),
    ...openViews.map((v) => `${openCount(v, ` AND ${OVERDUE}`)} AS overdue_${v}`),
    "(SELECT IFNULL(SUM(tasks), 0) FROM view_task_counts INDEXED BY idx_view_task_counts_hela WHERE list = 'logbook') AS logbook",
    `${TRASHED_TASKS} AS trash`,
  ].join(", ");

/** Deleted projects plus deleted areas. */
export async function countTrashedContainers(): Promise<number> {
  const db = await getDatabase();
  const rows = await db.select<{ n: number | null }>(
    "SELECT (SELECT COUNT(*) FROM projects WHERE deleted_at IS NOT NULL) + " +
      "(SELECT COUNT(*) FROM areas WHERE deleted_at IS NOT NULL) AS n",
  );
  return Number(rows[0]?.n ?? 0);
}

/** The sidebar's numbers: every view's count and the open views' overdue badges. */
export async function loadViewCounts(): Promise<ViewCounts> {
  const db = await getDatabase();
  const [rows, containers] = await Promise.all([
    db.select<Record<string, number | null>>(COUNTS_STATEMENT, [todayLocal()]),
    countTrashedContainers(),
  ]);
  const row = rows[0] ?? {};
  const read = (name: string) => Number(row[name] ?? 0) || 0;
  return {
    inbox: read("inbox"),
    today: read("today"),
    upcoming: read("upcoming"),
    anytime: read("anytime"),
    someday: read("someday"),
    logbook: read("logbook"),
    trash: read("trash") + containers,
    overdue: {
      inbox: read("overdue_inbox"),
      today: read("overdue_today"),
      upcoming: read("overdue_upcoming"),
      anytime: read("overdue_anytime"),
      someday: read("overdue_someday"),
    },
  };
}

// ---------------------------------------------------------------------------
// The trash
// ---------------------------------------------------------------------------

export interface TrashItem {
  kind: "task" | "project" | "area";
  id: string;
  /** The task's title, the project's or area's name. */
  title: string;
  deleted_at: string;
  /** For a project, its tasks trashed together with it; 0 otherwise. */
  task_count: number;
}

const TRASH_STATEMENT =
  `SELECT 'task' AS kind, t.id, t.title, t.deleted_at, 0 AS task_count FROM tasks t WHERE ${viewPredicate("trash", "t")} ` +
  "UNION ALL SELECT 'project' AS kind, p.id, p.name AS title, p.deleted_at, COALESCE(c.n, 0) AS task_count " +
  "FROM projects p LEFT JOIN (SELECT project_id, deleted_at, COUNT(*) AS n FROM tasks " +
  "WHERE deleted_at IS NOT NULL AND project_id IS NOT NULL GROUP BY project_id, deleted_at) c " +
  "ON c.project_id = p.id AND c.deleted_at = p.deleted_at " +
  "WHERE p.deleted_at IS NOT NULL " +
  "UNION ALL SELECT 'area' AS kind, a.id, a.name AS title, a.deleted_at, 0 AS task_count " +
  "FROM areas a WHERE a.deleted_at IS NOT NULL " +
  "ORDER BY deleted_at DESC, title, id";

/**
 * Trashed tasks (those trashed with their project are counted on the project
 * instead), trashed projects and trashed areas; latest first, then by title
 * and id. Deleted headings are not listed.
 */
export async function loadTrashItems(): Promise<TrashItem[]> {
  const db = await getDatabase();
  return db.select<TrashItem>(TRASH_STATEMENT);
}
