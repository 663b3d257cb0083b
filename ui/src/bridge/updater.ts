// The shell's updater service as the page uses it: a check that answers an
// offer or null, and the download and installation of the offer just seen
// (the signature is checked natively before anything is unpacked).

import { invoke } from "./index";

/** What the update host offers: a version newer than the running one. */
export interface UpdateOffer {
  version: string;
  current_version: string;
  date: string | null;
  notes: string | null;
}

export const updater = {
  /** Why this program asks no update host (Swedish, for the settings), or null when it asks. */
  whyNoChecks: () => invoke<string | null>("no_update_checks"),
  check: () => invoke<UpdateOffer | null>("updater:check"),
  downloadAndInstall: (version: string) => invoke<null>("updater:download_and_install", { version }),
};
