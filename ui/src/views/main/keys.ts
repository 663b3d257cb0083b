// The main window's single keys: what a key press means, decided in one
// place from the press and the window's state. The window carries it out.

import type { WhenType } from "../../store/tasks";

export { isTypingTarget } from "../../ui/typeahead";

export type KeyCommand =
  | { do: "newTask" }
  | { do: "plan"; when: WhenType }
  | { do: "trash" }
  | { do: "open" }
  | { do: "toggle" }
  | { do: "select"; id: string };

export interface KeyPress {
  key: string;
  command: boolean;
}

export interface KeyState {
  /** Ids of the loaded list in the order the store returned them. */
  order: readonly string[];
  selected: string | null;
}

/** The command of the first matching row, or null when the press is not ours (then it is not consumed). */
export function keyCommand(press: KeyPress, state: KeyState): KeyCommand | null {
  const { key, command } = press;
  const { selected, order } = state;
  if (key === "n" && !command) return { do: "newTask" };
  if (!command && selected !== null) {
    if (key === "t") return { do: "plan", when: "scheduled" };
    if (key === "a") return { do: "plan", when: "anytime" };
    if (key === "s") return { do: "plan", when: "someday" };
  }
  if ((key === "Backspace" || key === "Delete") && command) return { do: "trash" };
  if (key === "Enter" && selected !== null) return { do: "open" };
  if (key === " " && selected !== null && order.includes(selected)) return { do: "toggle" };
  if ((key === "ArrowDown" || key === "ArrowUp") && order.length > 0) {
    const at = selected === null ? -1 : order.indexOf(selected);
    if (at < 0) return { do: "select", id: order[0]! };
    const next = key === "ArrowDown" ? Math.min(at + 1, order.length - 1) : Math.max(at - 1, 0);
    return { do: "select", id: order[next]! };
  }
  return null;
}
