// The sidebar's reads of a load (the store keeps each part and reads it again
// only when what it depends on may have changed). They are asked for at once,
// with the load's own first reads, so that their round trips overlap each
// other and the drawing of the list; the load puts them into the state
// together, in one render.
//
// Loads overlap (a reload of the sync, a change of page), and a load puts its
// sidebar reads in only after its list: the reads of a load that began before
// another one's were put in are not put in after them, so the sidebar never
// goes back to an older state.

import { loadSidebar, type SidebarData } from "../../store/sidebar";

export type SidebarReads = SidebarData;

let asked = 0;
let shown = 0;

/**
 * Starts the reads now and gives the function that waits for them where the
 * load puts them in: it gives them, or null when the reads of a later load
 * have been put in already. A failure is met there too.
 */
export function startSidebarReads(): () => Promise<SidebarReads | null> {
  const turn = ++asked;
  const reads = loadSidebar();
  reads.catch(() => {});
  return async () => {
    const result = await reads;
    if (turn < shown) return null;
    shown = turn;
    return result;
  };
}
