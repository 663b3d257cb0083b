// The editors' side of our own drags: a task, section, project or area dragged
// in the main window carries its id as text too, and dropped on an editor that
// text would land in the document. Every editor refuses such drops.

import { EditorView } from "@codemirror/view";
import { DRAG_TYPE } from "../ui/controls/drop";

export const refuseOwnDrops = EditorView.domEventHandlers({
  drop(event) {
    if (!event.dataTransfer?.types.includes(DRAG_TYPE)) return false;
    event.preventDefault();
    return true;
  },
});
