// A container that keeps the keyboard while it is open (the task card): Tab
// and Shift+Tab go round its own controls, and when the focus falls out of
// it to the page (a focused control was removed, a field was left with
// Enter), the container itself takes it back, so that its own keys still
// work. A press outside it is the owner's business (the card closes).

import { useEffect, type RefObject } from "react";
import { holdingTyping } from "../typeahead";

const FOCUSABLE = "a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [contenteditable=true], [tabindex]";

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && el.getClientRects().length > 0 && !el.closest("[inert], [aria-hidden=true]"),
  );
}

/** The element Tab (or Shift+Tab) should move to from `from` when it would leave `root`, or null to let the engine move. */
export function wrapTab(root: HTMLElement, from: Element | null, backwards: boolean): HTMLElement | null {
  const list = focusables(root);
  if (list.length === 0) return root;
  const first = list[0]!;
  const last = list[list.length - 1]!;
  const inside = from instanceof Node && root.contains(from);
  const at = inside ? list.findIndex((el) => el === from || el.contains(from)) : -1;
  if (backwards) return !inside || from === root || at === 0 ? last : null;
  return !inside || from === root || at === list.length - 1 ? first : null;
}

/**
 * Keeps the focus inside `root` while `active()` holds. Tab is wrapped in
 * the container's own key handler through `wrapTab`; this watches the focus
 * falling out.
 */
export function useKeepFocusInside(root: RefObject<HTMLElement | null>, active: () => boolean): void {
  useEffect(() => {
    const element = root.current;
    if (!element) return;
    let queued = false;
    const takeBack = () => {
      if (queued) return;
      queued = true;
      // After the change that dropped the focus is over; a field that takes
      // it in the same turn (the next point, a picker's own field) keeps it.
      setTimeout(() => {
        queued = false;
        if (!element.isConnected || !active() || holdingTyping()) return;
        const focused = document.activeElement;
        if (focused === null || focused === document.body || !focused.isConnected) element.focus({ preventScroll: true });
      }, 0);
    };
    const onFocusOut = (e: FocusEvent) => {
      if (e.relatedTarget === null) takeBack();
    };
    // A focused control taken out of the document drops the focus without a focusout.
    const observer = new MutationObserver(() => {
      const focused = document.activeElement;
      if (focused === null || focused === document.body) takeBack();
    });
    element.addEventListener("focusout", onFocusOut);
    observer.observe(element, { childList: true, subtree: true });
    return () => {
      element.removeEventListener("focusout", onFocusOut);
      observer.disconnect();
    };
    // The container is the same element for the hook's lifetime.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
