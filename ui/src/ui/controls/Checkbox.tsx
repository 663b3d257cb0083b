// The tick box of tasks and checklist items. A click toggles; neither it nor
// a double-click reaches the row or card underneath. Out of the Tab order:
// the keyboard ticks through the list's own keys.

import type { MouseEvent } from "react";

export interface CheckboxProps {
  checked: boolean;
  variant?: "task" | "item";
  onToggle: () => void;
  label: string;
}

export function Checkbox({ checked, variant = "task", onToggle, label }: CheckboxProps) {
  const onClick = (e: MouseEvent) => {
    e.stopPropagation();
    onToggle();
  };
  const classes = ["checkbox", variant === "item" ? "checkbox-item" : "", checked ? "checked" : ""];
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={checked}
      aria-label={label}
      tabIndex={-1}
      className={classes.filter(Boolean).join(" ")}
      onClick={onClick}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      {checked ? (
        <svg viewBox="0 0 16 16" aria-hidden="true">
          <path d="M3.6 8.4 L6.4 11.3 L12.5 4.9" />
        </svg>
      ) : null}
    </button>
  );
}
