// What the main window reads besides its list after every load: the view
// counts, and for the sidebar the number of changes waiting for Microsoft,
// the unread notifications, the areas, and the projects, saved filters and
// tags with their counts.
//
// Most loads change nothing (another project or view was chosen), so each
// part is kept, and read again only when a table it depends on may have been
// written since (writeState in db.ts), or, for what reads a date, when the
// day has changed. Every writer of the database is a page of this program
// and writes through its own handle: this page's writes are counted as they
// are answered; the quick-entry panel announces each task it adds
// ("uppgift-tillagd"), which counts as a write to every table. A kept part
// that is not read again is the very object returned before.
//
// What is read is sent together: the database service runs a page's reads
// that follow each other side by side, each on a connection of its own.

import { onTaskAdded } from "../bridge/app";
import { countPlannerDirty, countTodoOutOfStep } from "./external";
import { noteWriteElsewhere, todayLocal, writeState } from "./db";
import {
  countUnreadNotifications,
  loadAreas,
  loadFilterContext,
  loadFilters,
  loadProjectCounts,
  loadProjectRows,
  loadTags,
  withFilterCounts,
  withProjectCounts,
  type AreaRow,
  type FilterWithState,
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
  projectCounts: TASK_TABLES,
  tags: [...TASK_TABLES, "task_tags", "tags"],
  filterContext: ["projects", "areas", "headings", "tags", "settings"],
  filters: [...TASK_TABLES, "task_tags", "attachments", "projects", "areas", "headings", "tags", "filters"],
  pending: ["tasks"],
} as const;

/** The key of a part: the write state of its tables, and today when it reads a date. */
function keyOf(tables: readonly string[], day = false): string {
  return day ? `${writeState(tables)} ${todayLocal()}` : writeState(tables);
}

let listening = false;

/** Hears, from the first load on, of the tasks the quick-entry panel adds. */
function listenElsewhere(): void {
  if (listening) return;
  listening = true;
  onTaskAdded(noteWriteElsewhere);
}

/** One part as it was last read, with the state it was read in. */
class Kept<T> {
  private key: string | null = null;
  private value: Promise<T> | null = null;

  /** The part kept under `key`, or read anew and kept under it; a failed read is not kept. */
  get(key: string, read: () => Promise<T>): Promise<T> {
    if (key === this.key && this.value !== null) return this.value;
    const value = read();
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
  projectCounts: new Kept<Awaited<ReturnType<typeof loadProjectCounts>>>(),
  projects: new Kept<ProjectWithCounts[]>(),
  tags: new Kept<TagWithCount[]>(),
  filterContext: new Kept<Awaited<ReturnType<typeof loadFilterContext>>>(),
  filters: new Kept<FilterWithState[]>(),
  pending: new Kept<number>(),
};

/**
 * The view counts (loadViewCounts), read again only when a task, a project
 * or an area may have changed, or the day has.
 */
export function loadCounts(): Promise<ViewCounts> {
  listenElsewhere();
  return kept.counts.get(keyOf(DEPENDS.counts, true), loadViewCounts);
}

/** The sidebar's data; each part read again only when what it depends on may have changed. */
export async function loadSidebar(): Promise<SidebarData> {
  listenElsewhere();
  const projects = kept.projects.get(keyOf([...DEPENDS.projectRows, ...DEPENDS.projectCounts]), async () => {
    const [rows, counts] = await Promise.all([
      kept.projectRows.get(keyOf(DEPENDS.projectRows), loadProjectRows),
      kept.projectCounts.get(keyOf(DEPENDS.projectCounts), loadProjectCounts),
    ]);
    return withProjectCounts(rows, counts);
  });
  const tags = kept.tags.get(keyOf(DEPENDS.tags), loadTags);
  const filters = kept.filters.get(keyOf(DEPENDS.filters, true), async () => {
    const rows = await loadFilters();
    if (rows.length === 0) return [];
    const context = await kept.filterContext.get(keyOf(DEPENDS.filterContext, true), loadFilterContext);
    return withFilterCounts(rows, context);
  });
  const pending = kept.pending.get(keyOf(DEPENDS.pending), async () => {
    const [dirty, outOfStep] = await Promise.all([countPlannerDirty(), countTodoOutOfStep()]);
    return dirty + outOfStep;
  });
  const areas = kept.areas.get(keyOf(DEPENDS.areas), loadAreas);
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
