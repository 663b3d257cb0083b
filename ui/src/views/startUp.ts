// What each window's page does once it has mounted its root. In the main
// window: register the quick-entry shortcut, apply the theme, write the start
// line, rewrite saved filters once to the current prefix characters, tidy the
// database, and show the window unless the start was for the quick-entry
// panel or a minimised start at log-on. Nothing on the native side shows the
// main window at start; this is the one place that does. In any other window
// only the theme is set up.

import { showMainWindow, startForval, startedBySystem } from "../bridge/app";
import { migrateFilterPrefixes } from "../filter/filterPrefixes";
import { logError, pruneLog, writeLog } from "../store/appLog";
import { sweepEmptyUntitled } from "../store/cleanup";
import { loadFilterContext, loadFilters } from "../store/reads";
import { getSetting, setSetting } from "../store/settings";
import { updateFilter } from "../store/structure";
import { registerStoredShortcut } from "../settings/shortcut";
import { isStartMinimised } from "../settings/startMinimised";
import { initTheme } from "../settings/theme";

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
function tidy(): void {
  for (const job of [pruneLog, sweepEmptyUntitled]) {
    job().catch(() => {});
  }
}

/** Started once per page load, not awaited; never throws. */
export async function startUp(label: string, platform: string): Promise<void> {
  const main = label === "main";
  if (main) await registerStoredShortcut();
  try {
    await initTheme();
    if (!main) return;
    writeLog("app", "Vimra startar", { plattform: platform, enhet: await getSetting("sync.device_id") });
    try {
      await migrateSavedFilters();
    } catch (error) {
      logError("app", "Kunde inte skriva om sparade filter", error);
    }
    tidy();
    const preset = (await startForval()) !== null;
    const minimised = (await startedBySystem()) && (await isStartMinimised());
    if (!preset && !minimised) await showMainWindow();
  } catch (error) {
    logError("app", "Starten kunde inte läsa sina inställningar", error);
    if (main) showMainWindow().catch(() => {});
  }
}
