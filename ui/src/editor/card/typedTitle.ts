// The title as typed into an open task card. It is kept outside the card's
// React state: the text field holds it itself, and a keystroke redraws only
// what shows the title's reading (the footer's chips), not the whole card with
// its notes, checklist, attachments and comments.

import { useSyncExternalStore } from "react";

export interface TypedTitle {
  /** The text as it stands now. */
  get(): string;
  set(text: string): void;
  /** Calls `listener` after each change; returns the function that stops it. */
  subscribe(listener: () => void): () => void;
}

export function typedTitle(initial: string): TypedTitle {
  let text = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => text,
    set(next) {
      if (next === text) return;
      text = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The typed text, drawn again at each change. */
export function useTypedTitle(title: TypedTitle): string {
  return useSyncExternalStore(title.subscribe, title.get);
}
