// The sidebar's reads of a load: the changes waiting for Microsoft, the
// unread notifications, the areas, projects, saved filters and tags. All are
// asked for at once, with the load's own first reads, so that their round
// trips overlap each other and the drawing of the list; the load puts them
// into the state together, in one render.
//
// Loads overlap (a reload of the sync, a change of page), and a load puts its
// sidebar reads in only after its list: the reads of a load that began before
// another one's were put in are not put in after them, so the sidebar never
// goes back to an older state.

import { countPlannerDirty, countTodoOutOfStep } from "../../store/outsideCounts";
import { countUnreadNotifications, loadAreas, loadFiltersWithCounts, loadProjects, loadTags } from "../../store/reads";

async function readSidebar() {
  const [dirty, outOfStep, unread, areas, projects, filters, tags] = await Promise.all([
    countPlannerDirty(),
    countTodoOutOfStep(),
    countUnreadNotifications(),
    loadAreas(),
    loadProjects(),
    loadFiltersWithCounts(),
    loadTags(),
  ]);
  return { pending: dirty + outOfStep, unread, areas, projects, filters, tags };
}

export type SidebarReads = Awaited<ReturnType<typeof readSidebar>>;

let asked = 0;
let shown = 0;

/**
 * Starts the reads now and gives the function that waits for them where the
 * load puts them in: it gives them, or null when the reads of a later load
 * have been put in already. A failure is met there too.
 */
export function startSidebarReads(): () => Promise<SidebarReads | null> {
  const turn = ++asked;
  const reads = readSidebar();
  reads.catch(() => {});
  return async () => {
    const result = await reads;
    if (turn < shown) return null;
    shown = turn;
    return result;
  };
}
