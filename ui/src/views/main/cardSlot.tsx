// Where the open task's card is drawn in the list. The task card replaces the
// stand-in below by exporting its own component under this name; the list
// gives it everything it is wired to.

import type { TaskProjection } from "../../store/views";
import { Checkbox } from "../controls/Checkbox";
import { Icon } from "../icons/Icon";
import { tipProps } from "../tooltip/tips";

export interface TaskCardSlotProps {
  task: TaskProjection;
  todayIso: string;
  onToggle: (task: TaskProjection) => void;
  onChanged: () => void;
  /** Closes the card with the title as typed and the phrases kept as plain words. */
  onClose: (title: string, literal: string[]) => void;
  onTrash: () => void;
}

/** A read-only stand-in: the title, a tick box, and the buttons to close and to remove. */
export function TaskCardSlot({ task, onToggle, onClose, onTrash }: TaskCardSlotProps) {
  return (
    <div
      className="task-card-standin"
      onKeyDown={(e) => {
        if (e.key === "Escape") onClose(task.title, []);
      }}
    >
      <Checkbox checked={task.completed_at !== null} label={task.title || "Utan titel"} onToggle={() => onToggle(task)} />
      <span className={task.title ? "task-title" : "task-title dim"}>{task.title || "Utan titel"}</span>
      <button type="button" className="icon-button" onClick={onTrash} {...tipProps("Ta bort")}>
        <Icon name="trash" />
      </button>
      <button type="button" className="icon-button" autoFocus onClick={() => onClose(task.title, [])} {...tipProps("Stäng")}>
        <Icon name="close" />
      </button>
    </div>
  );
}
