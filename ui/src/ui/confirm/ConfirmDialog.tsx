// The one confirmation dialog: a modal alert over the whole window. The focus
// starts on the cancel button and stays among the two buttons; keys pressed
// in it reach nothing outside it; Escape and a press beside the box answer no.

import { useEffect, useId, useRef, type KeyboardEvent, type PointerEvent } from "react";

export interface ConfirmQuestion {
  titel: string;
  text: string;
  /** Label of the cancel button; "Avbryt" when absent. */
  avbryt?: string;
  /** Label of the confirm button; "Fortsätt" when absent. */
  bekräfta?: string;
  /** Draws the confirm button in the danger style. */
  farlig?: boolean;
}

export function ConfirmDialog({ fråga, stäng }: { fråga: ConfirmQuestion; stäng: (answer: boolean) => void }) {
  const id = useId();
  const box = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const confirm = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    cancel.current?.focus();
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Escape") {
      e.preventDefault();
      stäng(false);
    } else if (e.key === "Tab") {
      const first = cancel.current;
      const last = confirm.current;
      const active = document.activeElement;
      if (e.shiftKey && active === first) {
        e.preventDefault();
        last?.focus();
      } else if (!e.shiftKey && active === last) {
        e.preventDefault();
        first?.focus();
      } else if (active !== first && active !== last) {
        e.preventDefault();
        first?.focus();
      }
    }
  };

  // Only a press on the darkened area itself, not one that starts in the box.
  const onPointerDown = (e: PointerEvent) => {
    if (box.current && e.target instanceof Node && !box.current.contains(e.target)) stäng(false);
  };

  return (
    <div className="dialog-overlay" onKeyDown={onKeyDown} onKeyUp={stop} onKeyPress={stop} onPointerDown={onPointerDown}>
      <div
        ref={box}
        className="dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={`${id}-titel`}
        aria-describedby={`${id}-text`}
      >
        <h2 id={`${id}-titel`} className="dialog-titel">
          {fråga.titel}
        </h2>
        <p id={`${id}-text`} className="dialog-text">
          {fråga.text}
        </p>
        <div className="dialog-knappar">
          <button ref={cancel} type="button" className="dialog-knapp" onClick={() => stäng(false)}>
            {fråga.avbryt ?? "Avbryt"}
          </button>
          <button
            ref={confirm}
            type="button"
            className={fråga.farlig ? "dialog-knapp dialog-primar dialog-farlig" : "dialog-knapp dialog-primar"}
            onClick={() => stäng(true)}
          >
            {fråga.bekräfta ?? "Fortsätt"}
          </button>
        </div>
      </div>
    </div>
  );
}

const stop = (e: KeyboardEvent) => e.stopPropagation();
