// Updates as the page drives them: the automatic-check setting, the rules that
// a test instance, a system-wide installation and a build without an update
// host never look for updates, the check, the installation (the
// queued changes go out first) and which release notes the user has seen.
// Nothing is ever installed without the user pressing the about view's button.

import { invoke, toErrorText } from "../bridge";
import { appInfo, relaunch } from "../bridge/system";
import { updater, type UpdateOffer } from "../bridge/updater";
import { writeLog } from "../store/appLog";
import { getSetting, setSetting } from "../store/settings";
import { pushChanges } from "../sync/exchange";
import { releasesBetween, type ReleaseNote } from "./releaseNotes";

export type { UpdateOffer };

export const AUTO_UPDATE_SETTING = "uppdatering.automatisk";
export const SEEN_VERSION_SETTING = "uppdatering.sedd-version";
export { UPDATE_CHECK_INTERVAL } from "./updateInterval";

const AREA = "uppdatering";

/** Anything but "0" is on; a missing setting too. Fails when the setting cannot be read. */
export async function isAutoUpdateOn(): Promise<boolean> {
  return (await getSetting(AUTO_UPDATE_SETTING)) !== "0";
}

export async function setAutoUpdate(on: boolean): Promise<void> {
  await setSetting(AUTO_UPDATE_SETTING, on ? "1" : "0");
}

/** A build that stands beside the installed program; in doubt the answer is yes, so no check is made. */
export async function isTestInstance(): Promise<boolean> {
  try {
    return (await invoke<boolean>("is_test_instance")) !== false;
  } catch {
    return true;
  }
}

/**
 * Why this program looks for no updates, in Swedish for the settings (a
 * system-wide installation, which the package manager updates; a build
 * without an update host), or null when it looks. A failed question answers
 * its error, so in doubt no check is made.
 */
export async function whyNoUpdateChecks(): Promise<string | null> {
  try {
    return await updater.whyNoChecks();
  } catch (error) {
    return toErrorText(error);
  }
}

/**
 * Asks the update host for a newer version. An automatic check (the default)
 * is skipped while automatic updates are off; a manual one runs whatever the
 * setting. A failed question is logged and answers null; only a failure to
 * read the setting reaches the caller.
 */
export async function checkForUpdate(manual = false): Promise<UpdateOffer | null> {
  if (await isTestInstance()) {
    if (manual) writeLog(AREA, "Testinstansen letar inte efter uppdateringar");
    return null;
  }
  if (!manual && !(await isAutoUpdateOn())) return null;
  // Such a program shows the reason in place of the check, and logs nothing.
  if ((await whyNoUpdateChecks()) !== null) return null;
  let offer: UpdateOffer | null;
  try {
    offer = await updater.check();
  } catch (error) {
    writeLog(AREA, "Kunde inte fråga efter uppdateringar", { fel: toErrorText(error) }, "warn");
    return null;
  }
  if (offer) {
    writeLog(AREA, `Version ${offer.version} finns att hämta`);
    return offer;
  }
  if (manual) writeLog(AREA, "Ingen nyare version finns");
  return null;
}

/**
 * Sends the queued changes, then downloads and installs the offer and starts
 * the program again. A failed push does not stop the installation (the
 * changes go out after the restart); a failed installation reaches the
 * caller and nothing restarts.
 */
export async function installUpdate(offer: UpdateOffer): Promise<void> {
  writeLog(AREA, `Installerar version ${offer.version}`);
  try {
    await pushChanges();
  } catch (error) {
    writeLog(AREA, "Kön gick inte att skicka före omstarten", { fel: toErrorText(error) }, "warn");
  }
  try {
    await updater.downloadAndInstall(offer.version);
  } catch (error) {
    writeLog(AREA, "Uppdateringen gick inte att installera", { fel: toErrorText(error) }, "error");
    throw error;
  }
  await relaunch();
}

export function readSeenVersion(): Promise<string | null> {
  return getSetting(SEEN_VERSION_SETTING);
}

export function writeSeenVersion(version: string): Promise<void> {
  return setSetting(SEEN_VERSION_SETTING, version);
}

/**
 * The release notes the user has not been shown, newest first. A new
 * installation (nothing seen yet) records the running version and shows nothing.
 */
export async function unseenReleases(): Promise<ReleaseNote[]> {
  const running = await appInfo.version();
  const seen = await readSeenVersion();
  if (seen === null) {
    await writeSeenVersion(running);
    return [];
  }
  return releasesBetween(seen, running);
}

export async function markReleasesSeen(): Promise<void> {
  await writeSeenVersion(await appInfo.version());
}
