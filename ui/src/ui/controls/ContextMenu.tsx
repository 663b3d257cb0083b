// A menu at the pointer, above everything else. It stands with its top left
// corner at the point until it has been measured, then where it fits. It
// closes on a press outside it, Escape, scrolling elsewhere in the page,
// resizing and leaving the window.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { watchDismiss } from "./dismiss";
import { focusFirstEntry, onMenuKeyDown } from "./Menu";
import { placeContextMenu, type MenuPlace } from "./placement";

export interface ContextMenuProps {
  punkt: { x: number; y: number };
  onStäng: () => void;
  children: ReactNode | ((close: () => void) => ReactNode);
}

export function ContextMenu({ punkt, onStäng, children }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<MenuPlace | null>(null);
  const close = useRef(onStäng);
  close.current = onStäng;

  useLayoutEffect(() => {
    const element = menu.current;
    if (!element) return;
    // Measured at its natural size, not at a height an earlier place held it to.
    element.style.maxHeight = "none";
    const box = element.getBoundingClientRect();
    setPlace(
      placeContextMenu(punkt, { width: box.width, height: box.height }, { width: window.innerWidth, height: window.innerHeight }),
    );
  }, [punkt.x, punkt.y]);

  useEffect(() => {
    // The keyboard can choose at once; where the focus was, it returns.
    const before = document.activeElement as HTMLElement | null;
    focusFirstEntry(menu.current);
    const stop = watchDismiss({ inside: () => [menu.current], close: () => close.current(), fixed: true });
    return () => {
      stop();
      const active = document.activeElement;
      const lost = active === null || active === document.body || (menu.current?.contains(active) ?? false);
      if (before?.isConnected && lost) before.focus();
    };
  }, []);

  const style = place
    ? { left: `${place.left}px`, top: `${place.top}px`, maxHeight: `${place.maxHeight}px`, overflowY: "auto" as const }
    : { left: `${punkt.x}px`, top: `${punkt.y}px` };
  return createPortal(
    <div ref={menu} role="menu" className="menu context-menu" style={style} onKeyDown={onMenuKeyDown} onContextMenu={(e) => e.preventDefault()}>
      {typeof children === "function" ? children(() => close.current()) : children}
    </div>,
    document.body,
  );
}
