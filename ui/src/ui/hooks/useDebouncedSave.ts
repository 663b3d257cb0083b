// A value edited as the user types, stored a while after the last change:
// notes 800 ms after the last keystroke. A pending save is written at once
// when asked (leaving a field) and when the owner goes away, so nothing typed
// is lost.

import { useCallback, useEffect, useRef } from "react";

export const SAVE_DELAY_MS = 800;

export interface DebouncedSave<T> {
  /** (Re)starts the timer for `value`; the latest value wins. */
  schedule: (value: T) => void;
  /** Writes a pending value now; resolves when the write has ended (at once when none is pending). */
  flush: () => Promise<void>;
  /** True while a value waits for its timer. */
  pending: () => boolean;
}

/**
 * `save` is the owner's write (a store call); the one given at the latest
 * render is used. A failing save passes to `onError` when given.
 */
export function useDebouncedSave<T>(
  save: (value: T) => Promise<void> | void,
  { delayMs = SAVE_DELAY_MS, onError }: { delayMs?: number; onError?: (error: unknown) => void } = {},
): DebouncedSave<T> {
  const saveRef = useRef(save);
  const errorRef = useRef(onError);
  saveRef.current = save;
  errorRef.current = onError;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const waiting = useRef<{ value: T } | null>(null);

  const flush = useCallback(async () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    const next = waiting.current;
    waiting.current = null;
    if (!next) return;
    try {
      await saveRef.current(next.value);
    } catch (error) {
      if (errorRef.current) errorRef.current(error);
      else console.error("[spara]", error);
    }
  }, []);

  const schedule = useCallback(
    (value: T) => {
      waiting.current = { value };
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(() => void flush(), delayMs);
    },
    [delayMs, flush],
  );

  const pending = useCallback(() => waiting.current !== null, []);

  useEffect(() => () => void flush(), [flush]);

  return { schedule, flush, pending };
}
