// What the main window reads besides its list after every load: the view
// counts, and for the sidebar the number of changes waiting for Microsoft,
// the unread notifications, the areas, and the projects, saved filters and
// tags with their counts.
//
// Most loads change nothing (another project or view was chosen), so each
// part is kept, and read again only when a table it depends on may have been
// written since, or, for what reads a date, when the day has turned. The
// database says which tables may have: `change_counters` holds a counter per
// table that triggers count up on every row written, whoever wrote it (this
// window, the quick-entry panel, a sync from another device), and a number
// fixed per database file, so that a rebuilt one is never taken for the old
// one (migration 9). The counters are read before the parts, so a part is
// never older than the counters it is kept with. A part that is not read
// again is the very object returned before.
//
// What is read is sent together: the database service runs a page's reads
// that follow each other side by side, each on a connection of its own.

import { countPlannerDirty, countTodoOutOfStep } from "./outsideCounts";
import { select, todayLocal } from "./db";
import {
  countUnreadNotifications,
  loadAreas,
  loadFilterContext,
  lessHidden,
  loadFilters,
  loadHiddenProjectCounts,
  loadKeptProjectCounts,
  loadProjectRows,
  loadTags,
  withFilterCounts,
  withProjectCounts,
  type AreaRow,
  type FilterWithState,
  type ProjectCounts,
  type ProjectWithCounts,
  type TagWithCount,
} from "./reads";
import { loadViewCounts, type ViewCounts } from "./views";

export interface SidebarData {
  /** Planner tasks marked for sending plus mail tasks out of step. */
  pending: number;
  unread: number;
  areas: AreaRow[];
  projects: ProjectWithCounts[];
  filters: FilterWithState[];
  tags: TagWithCount[];
}

// The tables each part is read from, with those its tests consult: a task's
// visibility hangs on its 'created' clock row and on this device's id (a
// setting), a filter's terms on the account's id, on attachments and shared
// projects.
const TASK_TABLES = ["tasks", "field_clock", "settings"];
const DEPENDS = {
  counts: [...TASK_TABLES, "projects", "areas"],
  areas: ["areas"],
  projectRows: ["projects"],
  hiddenProjectCounts: TASK_TABLES,
  tags: [...TASK_TABLES, "task_tags", "tags"],
  filterRows: ["filters"],
  filterContext: ["projects", "areas", "headings", "tags", "settings"],
  filters: [...TASK_TABLES, "task_tags", "attachments", "projects", "areas", "headings", "tags", "filters"],
  pending: ["tasks"],
} as const;

/** The change counters by name; null when the table does not hold them all. */
type Counters = ReadonlyMap<string, number> | null;

const COUNTED = [
  "database",
  ...new Set([...DEPENDS.counts, ...DEPENDS.projectRows, ...DEPENDS.hiddenProjectCounts, ...DEPENDS.tags, ...DEPENDS.filters]),
];

async function readCounters(): Promise<Counters> {
  const rows = await select<{ name: string; counter: number }>("SELECT name, counter FROM change_counters");
  const counters = new Map(rows.map(({ name, counter }) => [name, Number(counter)]));
  return COUNTED.every((name) => Number.isFinite(counters.get(name))) ? counters : null;
}

/**
 * The key of a part: the database and the counters of its tables, and today
 * when it reads a date; null, so that nothing is kept, when the counters are
 * not all there.
 */
function keyOf(counters: Counters, tables: readonly string[], day = false): string | null {
  if (counters === null) return null;
  const parts = [counters.get("database"), ...tables.map((table) => `${table}:${counters.get(table)}`)];
  if (day) parts.push(todayLocal());
  return parts.join(" ");
}

/** One part as it was last read, with the state it was read in. */
class Kept<T> {
  private key: string | null = null;
  private value: Promise<T> | null = null;

  /**
   * The part kept under `key`, or read anew and kept under it. A null key
   * reads anew and keeps nothing; a failed read is not kept.
   */
  get(key: string | null, read: () => Promise<T>): Promise<T> {
    if (key !== null && key === this.key && this.value !== null) return this.value;
    const value = read();
    if (key === null) return value;
    this.key = key;
    this.value = value;
    value.catch(() => {
      if (this.value === value) {
        this.key = null;
        this.value = null;
      }
    });
    return value;
  }
}

const kept = {
  counts: new Kept<ViewCounts>(),
  areas: new Kept<AreaRow[]>(),
  projectRows: new Kept<Awaited<ReturnType<typeof loadProjectRows>>>(),
  hiddenProjectCounts: new Kept<Map<string, ProjectCounts>>(),
  projects: new Kept<ProjectWithCounts[]>(),
  tags: new Kept<TagWithCount[]>(),
  filterRows: new Kept<Awaited<ReturnType<typeof loadFilters>>>(),
  filterContext: new Kept<Awaited<ReturnType<typeof loadFilterContext>>>(),
  filters: new Kept<FilterWithState[]>(),
  pending: new Kept<number>(),
};

/**
 * The counts the database keeps per project (hidden tasks included) as they
 * were last read, with the database and the tasks' change counter read before
 * them. After a change only the projects whose counts were written since are
 * read, and merged into a copy.
 */
interface KeptProjectCounts {
  database: number;
  counter: number;
  counts: ReadonlyMap<string, ProjectCounts>;
}
let keptProjectCounts: KeptProjectCounts | null = null;

async function projectCountsAt(counters: Counters): Promise<ReadonlyMap<string, ProjectCounts>> {
  if (counters === null) return loadKeptProjectCounts();
  const database = counters.get("database")!;
  const counter = counters.get("tasks")!;
  const before = keptProjectCounts;
  let counts: ReadonlyMap<string, ProjectCounts>;
  if (before === null || before.database !== database || before.counter > counter) {
    counts = await loadKeptProjectCounts();
  } else if (before.counter === counter) {
    return before.counts;
  } else {
    const changed = await loadKeptProjectCounts(before.counter);
    counts = changed.size === 0 ? before.counts : new Map([...before.counts, ...changed]);
  }
  // Reads that overlap keep the one taken at the later counter.
  const now = keptProjectCounts;
  if (now === null || now.database !== database || now.counter <= counter) keptProjectCounts = { database, counter, counts };
  return counts;
}

/**
 * The view counts (loadViewCounts), read again only when a task, a project
 * or an area may have changed, or the day has.
 */
export async function loadCounts(): Promise<ViewCounts> {
  const counters = await readCounters();
  return kept.counts.get(keyOf(counters, DEPENDS.counts, true), loadViewCounts);
}

/** The sidebar's data; each part read again only when what it depends on may have changed. */
export async function loadSidebar(): Promise<SidebarData> {
  const counters = await readCounters();
  const key = (tables: readonly string[], day = false) => keyOf(counters, tables, day);
  const projects = kept.projects.get(key([...DEPENDS.projectRows, ...DEPENDS.hiddenProjectCounts]), async () => {
    const [rows, counts, hidden] = await Promise.all([
      kept.projectRows.get(key(DEPENDS.projectRows), loadProjectRows),
      projectCountsAt(counters),
      kept.hiddenProjectCounts.get(key(DEPENDS.hiddenProjectCounts), loadHiddenProjectCounts),
    ]);
    return withProjectCounts(rows, lessHidden(counts, hidden));
  });
  const tags = kept.tags.get(key(DEPENDS.tags), loadTags);
  const filters = kept.filters.get(key(DEPENDS.filters, true), async () => {
    const rows = await kept.filterRows.get(key(DEPENDS.filterRows), loadFilters);
    if (rows.length === 0) return [];
    const context = await kept.filterContext.get(key(DEPENDS.filterContext, true), loadFilterContext);
    return withFilterCounts(rows, context);
  });
  const pending = kept.pending.get(key(DEPENDS.pending), async () => {
    const [dirty, outOfStep] = await Promise.all([countPlannerDirty(), countTodoOutOfStep()]);
    return dirty + outOfStep;
  });
  const areas = kept.areas.get(key(DEPENDS.areas), loadAreas);
  const [projectList, tagList, filterList, pendingCount, unread, areaList] = await Promise.all([
    projects,
    tags,
    filters,
    pending,
    countUnreadNotifications(),
    areas,
  ]);
  return { pending: pendingCount, unread, areas: areaList, projects: projectList, filters: filterList, tags: tagList };
}
