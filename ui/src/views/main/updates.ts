// The main window's hooks for updates and release notes. The check itself and
// the release notes come with the about view; until then a check finds
// nothing and no release is unseen.

export const UPDATE_CHECK_INTERVAL = 21_600_000;

/** The version of an update that can be installed, or null. */
export async function checkForUpdate(_automatic: boolean): Promise<string | null> {
  return null;
}

export async function unseenReleases(): Promise<string[]> {
  return [];
}

export async function markReleasesSeen(): Promise<void> {}
