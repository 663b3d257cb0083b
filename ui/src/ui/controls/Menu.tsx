// The entries of a drop-down or context menu, and the keys that move among
// them: the arrows, Home and End move the focus between the entries that can
// be chosen, wrapping at the ends.

import type { KeyboardEvent, ReactNode } from "react";
import { Icon } from "../icons/Icon";
import type { IconName } from "../icons/iconPaths";

export interface MenuItemProps {
  icon?: IconName;
  /** The current choice: drawn chosen and announced as checked. */
  current?: boolean;
  disabled?: boolean;
  onChoose: () => void;
  children: ReactNode;
}

export function MenuItem({ icon, current = false, disabled = false, onChoose, children }: MenuItemProps) {
  return (
    <button
      type="button"
      role={current ? "menuitemradio" : "menuitem"}
      aria-checked={current ? true : undefined}
      className={current ? "menu-item current" : "menu-item"}
      disabled={disabled}
      onClick={onChoose}
    >
      {icon ? <Icon name={icon} /> : null}
      {children}
    </button>
  );
}

export function MenuSeparator() {
  return <div className="menu-separator" role="separator" />;
}

const ENTRIES = '[role^="menuitem"]:not(:disabled)';

/** The menu's own keys; other keys pass. */
export function onMenuKeyDown(e: KeyboardEvent<HTMLElement>): void {
  const entries = [...e.currentTarget.querySelectorAll<HTMLElement>(ENTRIES)];
  if (entries.length === 0) return;
  const at = entries.indexOf(document.activeElement as HTMLElement);
  let next: number;
  if (e.key === "ArrowDown") next = at < 0 ? 0 : (at + 1) % entries.length;
  else if (e.key === "ArrowUp") next = at < 0 ? entries.length - 1 : (at - 1 + entries.length) % entries.length;
  else if (e.key === "Home") next = 0;
  else if (e.key === "End") next = entries.length - 1;
  else return;
  e.preventDefault();
  e.stopPropagation();
  entries[next]!.focus();
}

/** Puts the focus on the menu's first entry that can be chosen. */
export function focusFirstEntry(menu: HTMLElement | null): void {
  menu?.querySelector<HTMLElement>(ENTRIES)?.focus();
}
