// The title as typed into an open task card. It is kept outside the card's
// React state: the text field holds it itself, and a keystroke redraws only
// what shows the title's reading (the footer's chips), not the whole card with
// its notes, checklist, attachments and comments, and that in the next frame.

import { useEffect, useState } from "react";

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

/**
 * The typed text for what is read from it, drawn again at most once a frame,
 * in the frame after the keys: a key's own work is the text field's (its
 * text and marks), and the keys typed within one frame are read once.
 */
export function useTypedTitle(title: TypedTitle): string {
  const [text, setText] = useState(title.get);
  useEffect(() => {
    let frame = 0;
    const changed = () => {
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setText(title.get());
      });
    };
    const stop = title.subscribe(changed);
    // A change between the render and this effect.
    if (title.get() !== text) changed();
    return () => {
      stop();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
    // `text` is only compared once, as the effect starts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [title]);
  return text;
}
