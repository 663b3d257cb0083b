// What each window's page does once it has mounted its root. In the main
// window: apply the theme, write the start line, rewrite saved filters once
// to the current prefix characters, show the window unless the start was for
// the quick-entry panel or a minimised start at log-on, then tidy the
// database and register the quick-entry shortcut. Nothing on the native side
// shows the main window at start; this is the one place that does. In any
// other window only the theme is set up.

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
 *
 * The window waits for this before it is shown, and a start spends its time
 * waiting for the native side's answers rather than working. So the reads
 * the steps need go out together at the beginning, and what does not change
 * the first picture waits until the window has been asked to show: the
 * quick-entry shortcut is registered then, and the rewrite of saved filters
 * goes on beside the showing.
 */
export async function startUp(label: string, platform: string, mainSteps?: MainWindowSteps): Promise<void> {
  const main = label === "main" && mainSteps !== undefined;
  if (!main) {
    try {
      await initTheme();
    } catch (error) {
      logError("app", "Starten kunde inte läsa sina inställningar", error);
    }
    return;
  }
  const preset = startForval().then((value) => value !== null);
  const bySystem = startedBySystem();
  const device = getSetting("sync.device_id");
  // Not every one is awaited when an earlier step fails.
  for (const read of [preset, bySystem, device]) read.catch(() => {});
  let migration: Promise<void> = Promise.resolve();
  try {
    await initTheme();
    writeLog("app", "Vimra startar", { plattform: platform, enhet: await device });
    const { migrateSavedFilters, tidy } = mainSteps;
    migration = migrateSavedFilters().then(
      () => {},
      (error: unknown) => logError("app", "Kunde inte skriva om sparade filter", error),
    );
    try {
      const minimised = (await bySystem) && (await isStartMinimised());
      if (!(await preset) && !minimised) {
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
    showMainWindow().catch(() => {});
  }
  // Nothing of the first picture depends on the shortcut.
  await Promise.all([registerStoredShortcut(), migration]);
}
