// A trigger button with a menu under it. The owner builds the menu's content
// and is handed the operation that closes it. Without `onOpenChange` the
// popover measures its room when it opens and may open upwards; with it,
// nothing is measured (the owner grows its window instead).

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { tipOnly } from "../tooltip/tips";
import { watchDismiss } from "./dismiss";
import { onMenuKeyDown } from "./Menu";
import { placePopover, type PopoverPlace } from "./placement";

export interface PopoverProps {
  label: ReactNode;
  title?: string;
  align?: "left" | "right";
  trigger?: string;
  onOpenChange?: (open: boolean) => void;
  /** Lifts the height limit while set (the repeat form). */
  unlimited?: boolean;
  /**
   * Takes the focus when the menu closes with the focus in it or on its
   * trigger; without it the trigger keeps the focus.
   */
  returnFocus?: () => void;
  children: ReactNode | ((close: () => void) => ReactNode);
}

export function Popover({
  label,
  title,
  align = "left",
  trigger = "chip chip-button",
  onOpenChange,
  unlimited = false,
  returnFocus,
  children,
}: PopoverProps) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<PopoverPlace | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const report = useRef(onOpenChange);
  report.current = onOpenChange;
  const measured = onOpenChange === undefined;
  const giveBack = useRef(returnFocus);
  giveBack.current = returnFocus;

  useEffect(() => {
    report.current?.(open);
  }, [open]);

  // Measured again when the limit is lifted or set back: the repeat form is
  // taller than the menu it replaces.
  useLayoutEffect(() => {
    if (!open || !measured || !button.current || !menu.current) {
      setPlace(null);
      return;
    }
    const box = button.current.getBoundingClientRect();
    setPlace(placePopover(box, menu.current.scrollHeight, window.innerHeight, !unlimited));
  }, [open, measured, unlimited]);

  const focusAfterClose = () => {
    if (giveBack.current) giveBack.current();
    else button.current?.focus();
  };

  useEffect(() => {
    if (!open) return;
    return watchDismiss({
      inside: () => [button.current, menu.current],
      close: () => {
        // A menu left from the keyboard gives the focus back, also when what
        // held it inside went away (the repeat form replacing the menu's
        // "Egen…" leaves the focus on the page, where no key reaches the card).
        const active = document.activeElement;
        const lost = active === null || active === document.body;
        const hadFocus = lost || (menu.current?.contains(active) ?? false) || active === button.current;
        setOpen(false);
        if (hadFocus) focusAfterClose();
      },
    });
  }, [open]);

  const close = () => {
    setOpen(false);
    focusAfterClose();
  };
  const classes = ["menu", align === "right" ? "align-right" : "", place?.upwards ? "upwards" : "", unlimited ? "no-limit" : ""];
  return (
    <div className="popover">
      <button
        ref={button}
        type="button"
        className={trigger}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
        {...(title ? tipOnly(title) : {})}
      >
        {label}
      </button>
      {open ? (
        <div
          ref={menu}
          role="menu"
          className={classes.filter(Boolean).join(" ")}
          onKeyDown={onMenuKeyDown}
          style={place && place.maxHeight !== null ? { maxHeight: `${place.maxHeight}px` } : undefined}
        >
          {typeof children === "function" ? children(close) : children}
        </div>
      ) : null}
    </div>
  );
}
