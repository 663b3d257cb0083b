// The main window's hooks for updates and release notes: the background
// check every six hours (its version goes to the account menu's dot) and the
// what's-new bookkeeping. The checking code is fetched after the window's
// first picture and the code of a first action, and the first check waits
// for them.

import { afterFirstActions } from "./later";

export { UPDATE_CHECK_INTERVAL } from "../../settings/updateInterval";

const updates = () => import("../../settings/updates");

/** The version of an update that can be installed, or null. */
export async function checkForUpdate(automatic: boolean): Promise<string | null> {
  await afterFirstActions();
  return (await (await updates()).checkForUpdate(!automatic))?.version ?? null;
}

export async function unseenReleases() {
  return (await updates()).unseenReleases();
}

export async function markReleasesSeen(): Promise<void> {
  return (await updates()).markReleasesSeen();
}
