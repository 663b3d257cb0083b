// A screen's yes-or-no question. `bekräfta` opens the question and answers
// later: true only for the confirm button. A newer question replaces an open
// one, which is then answered no; so is a question left open when the screen
// goes away.

import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { ConfirmDialog, type ConfirmQuestion } from "./ConfirmDialog";

interface Open {
  fråga: ConfirmQuestion;
  svara: (answer: boolean) => void;
  /** A new question is a new dialog: the focus goes to its cancel button again. */
  nyckel: number;
}

let questions = 0;

export interface Confirm {
  bekräfta: (fråga: ConfirmQuestion) => Promise<boolean>;
  /** The open question's dialog, or null; the screen places it in its view. */
  dialog: ReactNode;
}

export function useConfirm(): Confirm {
  const [open, setOpen] = useState<Open | null>(null);
  const openRef = useRef<Open | null>(null);

  const settle = useCallback((answer: boolean) => {
    const question = openRef.current;
    if (!question) return;
    openRef.current = null;
    setOpen(null);
    question.svara(answer);
  }, []);

  const bekräfta = useCallback(
    (fråga: ConfirmQuestion) =>
      new Promise<boolean>((resolve) => {
        openRef.current?.svara(false);
        let answered = false;
        const next: Open = {
          fråga,
          nyckel: ++questions,
          svara: (answer) => {
            if (answered) return;
            answered = true;
            resolve(answer);
          },
        };
        openRef.current = next;
        setOpen(next);
      }),
    [],
  );

  useEffect(
    () => () => {
      openRef.current?.svara(false);
      openRef.current = null;
    },
    [],
  );

  const dialog = open ? <ConfirmDialog key={open.nyckel} fråga={open.fråga} stäng={settle} /> : null;
  return { bekräfta, dialog };
}
