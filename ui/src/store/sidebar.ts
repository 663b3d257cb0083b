// What the main window's sidebar shows besides the view counts, read after
// every load: the number of changes waiting for Microsoft, the unread
// notifications, the areas, and the projects, saved filters and tags with
// their counts.
//
// The reads are sent together, the three with counts first: the database
// service runs a page's reads that follow each other side by side, each on a
// connection of its own, so the counts take as long as the longest of them
// rather than all of them in a row.

import { countPlannerDirty, countTodoOutOfStep } from "./external";
import {
  countUnreadNotifications,
  loadAreas,
  loadFiltersWithCounts,
  loadProjects,
  loadTags,
  type AreaRow,
  type FilterWithState,
  type ProjectWithCounts,
  type TagWithCount,
} from "./reads";

export interface SidebarData {
  /** Planner tasks marked for sending plus mail tasks out of step. */
  pending: number;
  unread: number;
  areas: AreaRow[];
  projects: ProjectWithCounts[];
  filters: FilterWithState[];
  tags: TagWithCount[];
}

/** The sidebar's reads; the first failure fails the whole. */
export async function loadSidebar(): Promise<SidebarData> {
  const [projects, tags, filters, dirty, outOfStep, unread, areas] = await Promise.all([
    loadProjects(),
    loadTags(),
    loadFiltersWithCounts(),
    countPlannerDirty(),
    countTodoOutOfStep(),
    countUnreadNotifications(),
    loadAreas(),
  ]);
  return { pending: dirty + outOfStep, unread, areas, projects, filters, tags };
}
