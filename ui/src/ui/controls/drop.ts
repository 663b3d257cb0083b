// Drag and drop of tasks, sections, projects and areas: what is dragged, where it
// would land, the index a pointer stands for, and the neighbours a moved
// item gets there (the store turns them into a sort key).

import type { Neighbours } from "../../store/moves";
import type { ViewId } from "../../store/views";

export type DragItem = { kind: "task" | "heading" | "project" | "area"; id: string };

/** Our own drag data type: text fields and editors refuse drops that carry it. */
export const DRAG_TYPE = "application/x-vimra-item";

export type DropTarget =
  | { kind: "view"; view: ViewId }
  | { kind: "intoProject"; projectId: string }
  | { kind: "project"; areaId: string | null; index: number }
  | { kind: "area"; index: number }
  | { kind: "task"; groupKey: string; index: number }
  | { kind: "heading"; index: number };

/** `index` while the pointer is in the upper half of the element, else `index + 1`. */
export function dropIndex(event: { clientY: number; currentTarget: EventTarget | null }, index: number): number {
  const element = event.currentTarget;
  if (!(element instanceof Element)) return index;
  const box = element.getBoundingClientRect();
  return event.clientY < box.top + box.height / 2 ? index : index + 1;
}

/**
 * The ids around `index` of `list` (as drawn, the moved item included when it
 * is in it), or null when one of them is the moved item itself: then it
 * would stay where it is.
 */
export function neighboursAt(list: readonly { id: string }[], index: number, movedId: string): Neighbours | null {
  const above = index > 0 ? (list[index - 1]?.id ?? null) : null;
  const below = list[index]?.id ?? null;
  if (above === movedId || below === movedId) return null;
  return { above, below };
}

/** Two targets (or none) are the same when they are written out alike, field by field. */
export function sameDropTarget(a: DropTarget | null | undefined, b: DropTarget | null | undefined): boolean {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}
