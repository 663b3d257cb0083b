// How often the main window looks for an update in the background. Apart from
// the checking code, which the window fetches only after its first picture.

/** Six hours between background checks. */
export const UPDATE_CHECK_INTERVAL = 21_600_000;
