// What each window's page does once it has mounted its root. In the main
// window: register the quick-entry shortcut, apply the theme, write the start
// line, rewrite saved filters once to the current prefix characters, tidy the
// database, and show the window unless the start was for the quick-entry
// panel or a minimised start at log-on. Nothing on the native side shows the
// main window at start; this is the one place that does. In any other window
// only the theme is set up.

import { showMainWindow, startForval, startedBySystem } from "../bridge/app";
import { logError, writeLog } from "../store/appLog";
import { getSetting } from "../store/settings";
import { registerStoredShortcut } from "../settings/shortcut";
import { isStartMinimised } from "../settings/startMinimised";
import { initTheme } from "../settings/theme";

/** The main window's own steps, which only its script carries (views/mainStartUp). */
export interface MainWindowSteps {
  migrateSavedFilters: () => Promise<number>;
  tidy: () => void;
}

/**
 * Started once per page load, not awaited; never throws. The main window's
 * script hands in its own steps; a window started without them (any other
 * label) only sets up its theme.
 */
export async function startUp(label: string, platform: string, mainSteps?: MainWindowSteps): Promise<void> {
  const main = label === "main" && mainSteps !== undefined;
  if (main) await registerStoredShortcut();
  try {
    await initTheme();
    if (!main) return;
    const { migrateSavedFilters, tidy } = mainSteps;
    writeLog("app", "Vimra startar", { plattform: platform, enhet: await getSetting("sync.device_id") });
    try {
      await migrateSavedFilters();
    } catch (error) {
      logError("app", "Kunde inte skriva om sparade filter", error);
    }
    try {
      const preset = (await startForval()) !== null;
      const minimised = (await startedBySystem()) && (await isStartMinimised());
      if (!preset && !minimised) {
        performance.mark?.("vimra:visas");
        await showMainWindow();
      }
    } finally {
      // Started once the window is on its way to the screen, so that they
      // do not hold up its first paint; nothing waits for them.
      tidy();
    }
  } catch (error) {
    logError("app", "Starten kunde inte läsa sina inställningar", error);
    if (main) showMainWindow().catch(() => {});
  }
}
