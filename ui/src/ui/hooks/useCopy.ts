// A copy button's state: the text goes to the clipboard as plain text and the
// button reads "Kopierat" for 1,500 ms; a clipboard that refuses is not
// reported (the label stays "Kopiera").

import { useCallback, useEffect, useRef, useState } from "react";

export const COPIED_MS = 1500;
export const COPY_LABEL = "Kopiera";
export const COPIED_LABEL = "Kopierat";

export function useCopy(): { label: string; copied: boolean; copy: (text: string) => Promise<void> } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
    };
  }, []);

  const copy = useCallback(async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    if (!alive.current) return;
    setCopied(true);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      if (alive.current) setCopied(false);
    }, COPIED_MS);
  }, []);

  return { label: copied ? COPIED_LABEL : COPY_LABEL, copied, copy };
}
