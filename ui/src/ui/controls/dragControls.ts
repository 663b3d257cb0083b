// The drag state a window shares with every list a drag crosses:
// the dragged item and the pending target, each kept twice, at once (for the
// handlers of the same drag) and as shown (for the marks of the lists).

import { useCallback, useMemo, useRef, useState, type DragEvent } from "react";
import { DRAG_TYPE, sameDropTarget, type DragItem, type DropTarget } from "./drop";

export type { DragItem, DropTarget };
export { DRAG_TYPE };

export interface DragControls {
  drag: DragItem | null;
  dropAt: DropTarget | null;
  dragRef: { readonly current: DragItem | null };
  startDrag: (event: DragEvent, item: DragItem) => void;
  endDrag: () => void;
  hover: (event: DragEvent, target: DropTarget | null) => void;
  applyDrop: () => void;
}

/** `apply` carries a drop out; it gets the item and target taken at the drop. */
export function useDragControls(apply: (item: DragItem, target: DropTarget) => void): DragControls {
  const [drag, setDrag] = useState<DragItem | null>(null);
  const [dropAt, setDropAt] = useState<DropTarget | null>(null);
  const dragRef = useRef<DragItem | null>(null);
  const targetRef = useRef<DropTarget | null>(null);
  const applyRef = useRef(apply);
  applyRef.current = apply;

  const startDrag = useCallback((event: DragEvent, item: DragItem) => {
    dragRef.current = item;
    if (event.dataTransfer) {
      event.dataTransfer.effectAllowed = "move";
      event.dataTransfer.setData("text/plain", item.id);
      event.dataTransfer.setData(DRAG_TYPE, JSON.stringify(item));
    }
    setTimeout(() => {
      if (dragRef.current === item) setDrag(item);
    }, 0);
  }, []);

  const endDrag = useCallback(() => {
    dragRef.current = null;
    targetRef.current = null;
    setDrag(null);
    setDropAt(null);
  }, []);

  const hover = useCallback((event: DragEvent, target: DropTarget | null) => {
    event.preventDefault();
    event.stopPropagation();
    if (event.dataTransfer) event.dataTransfer.dropEffect = target ? "move" : "none";
    if (!sameDropTarget(target, targetRef.current)) {
      targetRef.current = target;
      setDropAt(target);
    }
  }, []);

  const applyDrop = useCallback(() => {
    const item = dragRef.current;
    const target = targetRef.current;
    endDrag();
    if (item && target) applyRef.current(item, target);
  }, [endDrag]);

  return useMemo(
    () => ({ drag, dropAt, dragRef, startDrag, endDrag, hover, applyDrop }),
    [drag, dropAt, startDrag, endDrag, hover, applyDrop],
  );
}

/** For every text field: a drop that carries our own drag type inserts nothing. */
export function refuseOwnDrop(event: DragEvent): void {
  if (event.dataTransfer?.types.includes(DRAG_TYPE)) {
    event.preventDefault();
  }
}

