// What the main window shows, and when two of those are the same.

import type { ViewId } from "../../store/views";

export type Selection =
  | { kind: "view"; view: ViewId }
  | { kind: "project" | "filter" | "tag"; id: string }
  | { kind: "filters" | "settings" | "log" | "about" | "notifications" };

/** The same kind and, where the kind has one, the same view or id. */
export function sameSelection(a: Selection, b: Selection): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === "view") return a.view === (b as typeof a).view;
  if ("id" in a) return a.id === (b as typeof a).id;
  return true;
}
