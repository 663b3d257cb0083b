// The main window's own steps of start-up, loaded only there: the one-time
// rewrite of saved filters and the tidying of the database. The quick-entry
// window never parses them.

import { migrateFilterPrefixes } from "../filter/filterPrefixes";
import { pruneLog, writeLog } from "../store/appLog";
import { sweepEmptyUntitled } from "../store/cleanup";
import { loadFilterContext, loadFilters } from "../store/reads";
import { getSetting, setSetting } from "../store/settings";
import { updateFilter } from "../store/structure";
import { pruneNotifications } from "../sync/notifications";

export const PREFIX_SETTING = "filter.prefixsprak";
const PREFIXES_DONE = "2";

/**
 * Rewrites the saved filters' queries to the current prefix characters, once
 * per installation; the number rewritten (0 when already done). A failure
 * before the setting is stored leaves the work for the following start.
 */
export async function migrateSavedFilters(): Promise<number> {
  if ((await getSetting(PREFIX_SETTING)) === PREFIXES_DONE) return 0;
  const [filters, context] = await Promise.all([loadFilters(), loadFilterContext()]);
  const names = {
    projekt: context.projekt.map((p) => p.name),
    områden: context.områden.map((a) => a.name),
    taggar: context.taggar.map((t) => t.name),
  };
  let changed = 0;
  for (const filter of filters) {
    const query = migrateFilterPrefixes(filter.query, names);
    if (query === filter.query) continue;
    await updateFilter(filter.id, { query });
    changed++;
  }
  await setSetting(PREFIX_SETTING, PREFIXES_DONE);
  if (changed > 0) writeLog("app", "Sparade filter skrevs om till de nya prefixtecknen", { ändrade: changed });
  return changed;
}

/** The tidy-ups of a start: each runs by itself; results and failures are not looked at. */
export function tidy(): void {
  for (const job of [pruneLog, pruneNotifications, sweepEmptyUntitled]) {
    job().catch(() => {});
  }
}
