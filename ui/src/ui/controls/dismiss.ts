// Closing a menu the way the user expects: a press outside it, Escape (which
// then reaches no other key handler), and for context menus scrolling
// elsewhere, resizing and leaving the window.

export interface DismissOptions {
  /** The elements a press may land on without closing (the menu, its trigger). */
  inside: () => readonly (Element | null)[];
  close: () => void;
  /** Also close on scrolling outside `inside`, resizing and losing the window's focus. */
  fixed?: boolean;
}

/** Starts watching; returns the function that stops. Presses count from one tick on. */
export function watchDismiss({ inside, close, fixed = false }: DismissOptions): () => void {
  const within = (target: EventTarget | null) =>
    target instanceof Node && inside().some((element) => element?.contains(target));
  const onPress = (e: Event) => {
    if (!within(e.target)) close();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.stopImmediatePropagation();
    e.stopPropagation();
    e.preventDefault();
    close();
  };
  const onScroll = (e: Event) => {
    if (!within(e.target)) close();
  };

  // The press that opened the menu is still on its way: listen from the next tick.
  const timer = setTimeout(() => document.addEventListener("pointerdown", onPress, true), 0);
  window.addEventListener("keydown", onKey, true);
  if (fixed) {
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
  }
  return () => {
    clearTimeout(timer);
    document.removeEventListener("pointerdown", onPress, true);
    window.removeEventListener("keydown", onKey, true);
    document.removeEventListener("scroll", onScroll, true);
    window.removeEventListener("resize", close);
    window.removeEventListener("blur", close);
  };
}
