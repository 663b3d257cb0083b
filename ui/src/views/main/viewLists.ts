// The fixed views as the sidebar and the lists group them, and their icons.

import type { ViewId } from "../../store/views";
import type { IconName } from "../../ui/icons/iconPaths";

export type { ViewId };
export { VIEW_LABELS as viewLabels } from "../../store/views";

/** The sidebar's upper block. */
export const mainViews: readonly ViewId[] = ["inbox", "today", "upcoming", "anytime", "someday"];
/** The sidebar's second block. */
export const archiveViews: readonly ViewId[] = ["logbook", "trash"];
/** The views a task may be dropped on. */
export const dropTargetViews: readonly ViewId[] = ["inbox", "today", "anytime", "someday", "trash"];
/** Views whose task list is read-only. */
export const readOnlyViews: readonly ViewId[] = ["logbook", "trash"];

export const viewIcons: Readonly<Record<ViewId, IconName>> = {
  inbox: "inbox",
  today: "star",
  upcoming: "calendar",
  anytime: "layers",
  someday: "archive",
  logbook: "logbook",
  trash: "trash",
};
