// What each window's page does once it has mounted its root. In the main
// window: register the quick-entry shortcut and apply the theme, show the
// window unless the start was for the quick-entry panel or a minimised start
// at log-on, then, once the code of a first action is in, have the shell make
// the quick-entry panel, write the start line, rewrite saved filters once to
// the current prefix characters and tidy the database. Nothing on the native
// side shows the main window at start; this is the one place that does. In
// any other window only the theme is set up.

import { prepareQuickEntry, showMainWindow, startForval, startedBySystem } from "../bridge/app";
import { logError, writeLog } from "../store/appLog";
import { getSetting } from "../store/settings";
import { registerStoredShortcut } from "../settings/shortcut";
import { isStartMinimised } from "../settings/startMinimised";
import { initTheme } from "../settings/theme";

/** The main window's own steps, which only its script carries (views/mainStartUp). */
export interface MainWindowSteps {
  migrateSavedFilters: () => Promise<number>;
  tidy: () => void;
  /** Resolves once the window's first picture is about to be drawn (its reads are in); the window is shown then. */
  firstPicture?: () => Promise<void>;
  /** Resolves once that picture is on the screen; the steps after the showing wait for it. */
  afterFirstPicture?: () => Promise<void>;
  /** Resolves once the code of a first action (a tick, a new task's card) is in; the panel is made after it. */
  afterFirstActions?: () => Promise<void>;
}

/** How long a start waits for its first picture before it shows the window all the same. */
export const FIRST_PICTURE_WAIT_MS = 3000;

function firstPictureOrTimeout(firstPicture: (() => Promise<void>) | undefined): Promise<void> {
  if (!firstPicture) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, FIRST_PICTURE_WAIT_MS);
    firstPicture().then(
      () => {
        clearTimeout(timer);
        resolve();
      },
      () => {},
    );
  });
}

/**
 * Started once per page load, not awaited; never throws. The main window's
 * script hands in its own steps; a window started without them (any other
 * label) only sets up its theme.
 *
 * The window is shown with its first picture (the main window's root says
 * when that picture's reads are in, so that the window is mapped while the
 * picture is drawn), and a start spends its time waiting for the native
 * side's answers rather than working. So only what the first picture needs
 * goes out before it: the theme, the two start switches and the quick-entry
 * shortcut, asked for together with the root's own first reads. The panel,
 * the start line, the rewrite of saved filters and the tidying follow once
 * the picture is on the screen and the first actions' code is in; nothing
 * waits for them.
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
  // The shortcut is taken before the window shows: a press in the first
  // moments opens the panel (the shell makes it then if it must) instead of
  // reaching the window as plain keys.
  const shortcut = registerStoredShortcut().catch(() => {});
  // Not every one is awaited when an earlier step fails.
  for (const read of [preset, bySystem]) read.catch(() => {});
  const { migrateSavedFilters, tidy, firstPicture, afterFirstPicture, afterFirstActions } = mainSteps;
  // The steps after the showing are skipped when the theme cannot be set up.
  let themed = false;
  try {
    await initTheme();
    themed = true;
    const picture = firstPictureOrTimeout(firstPicture);
    const minimised = (await bySystem) && (await isStartMinimised());
    const shown = !(await preset) && !minimised;
    await picture;
    await shortcut;
    if (shown) {
      performance.mark?.("vimra:visas");
      await showMainWindow();
    }
  } catch (error) {
    logError("app", "Starten kunde inte läsa sina inställningar", error);
    showMainWindow().catch(() => {});
  }
  let migration: Promise<void> = Promise.resolve();
  if (themed) {
    await afterFirstPicture?.();
    // What the user's first action needs comes before these; nothing waits
    // for them. The quick-entry panel first, so that the shortcut finds it
    // made soonest.
    await afterFirstActions?.();
    prepareQuickEntry().catch(() => {});
    tidy();
    try {
      writeLog("app", "Vimra startar", { plattform: platform, enhet: await getSetting("sync.device_id") });
      migration = migrateSavedFilters().then(
        () => {},
        (error: unknown) => logError("app", "Kunde inte skriva om sparade filter", error),
      );
    } catch (error) {
      logError("app", "Starten kunde inte läsa sina inställningar", error);
    }
  }
  await Promise.all([shortcut, migration]);
}
