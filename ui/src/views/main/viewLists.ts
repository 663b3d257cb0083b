// The fixed views as the sidebar and the lists group them, their icons, and
// the icons and names of the places a task can come from.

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

const SOURCE_ICONS: Readonly<Record<string, IconName>> = { planner: "planner", outlook: "outlook", teams: "teams" };
const SOURCE_NAMES: Readonly<Record<string, string>> = { planner: "Planner", outlook: "Outlook", teams: "Teams" };

/** A task's `source_type` as an icon; any other kind gets `source`. */
export function sourceIcon(sourceType: string | null | undefined): IconName {
  return (sourceType && Object.hasOwn(SOURCE_ICONS, sourceType) && SOURCE_ICONS[sourceType]) || "source";
}

/** The display name of a source kind, or null for kinds without one. */
export function sourceName(sourceType: string | null | undefined): string | null {
  return (sourceType && Object.hasOwn(SOURCE_NAMES, sourceType) && SOURCE_NAMES[sourceType]) || null;
}
