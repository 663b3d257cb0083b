// The main window's hooks for updates and release notes: the background
// check every six hours (its version goes to the account menu's dot) and the
// what's-new bookkeeping.

import { checkForUpdate as check } from "../../settings/updates";

export { markReleasesSeen, unseenReleases, UPDATE_CHECK_INTERVAL } from "../../settings/updates";

/** The version of an update that can be installed, or null. */
export async function checkForUpdate(automatic: boolean): Promise<string | null> {
  return (await check(!automatic))?.version ?? null;
}
