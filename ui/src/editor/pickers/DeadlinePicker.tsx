// A task's deadline: the chip (marked when the day has come) and its menu,
// which writes the deadline itself.

import { isOnOrBefore, relativeDayLabel } from "../../store/dates";
import { setTaskDeadline } from "../../store/tasks";
import { MenuItem, MenuSeparator } from "../../ui/controls/Menu";
import { Popover } from "../../ui/controls/Popover";
import { Icon } from "../../ui/icons/Icon";
import { DateMenuItem } from "./DateMenuItem";

export interface DeadlinePickerProps {
  task: { id: string; deadline: string | null };
  todayIso: string;
  onChanged: () => void;
}

export function DeadlinePicker({ task, todayIso, onChanged }: DeadlinePickerProps) {
  const overdue = task.deadline !== null && isOnOrBefore(task.deadline, todayIso);
  return (
    <Popover
      title="Måste vara klar senast"
      align="right"
      label={
        <>
          <Icon name="flag" />
          <span className={overdue ? "chip-text overdue" : "chip-text"}>
            {task.deadline ? relativeDayLabel(task.deadline, todayIso) : "Deadline"}
          </span>
        </>
      }
    >
      {(close) => {
        const choose = async (date: string | null) => {
          try {
            await setTaskDeadline(task.id, date);
            onChanged();
            close();
          } catch {
            // A failed write leaves the menu open.
          }
        };
        return (
          <>
            <DateMenuItem etikett="Datum" value={task.deadline} onValj={(date) => void choose(date)} />
            {task.deadline ? (
              <>
                <MenuSeparator />
                <MenuItem icon="close" onChoose={() => void choose(null)}>
                  Ta bort deadline
                </MenuItem>
              </>
            ) : null}
          </>
        );
      }}
    </Popover>
  );
}
