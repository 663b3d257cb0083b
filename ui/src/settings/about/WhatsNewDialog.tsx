// The dialog the main window shows once after an update: the release notes
// the user has not seen, newest first, under the newest version's title.
// "Klart", Escape in the dialog, or a press on the backdrop close it.

import { Fragment, useEffect, useId, useRef, type KeyboardEvent, type PointerEvent } from "react";
import type { ReleaseNote } from "../releaseNotes";
import { ReleaseSections } from "./ReleaseSections";

export interface WhatsNewDialogProps {
  releases: readonly ReleaseNote[];
  onClose: () => void;
}

export default function WhatsNewDialog({ releases, onClose }: WhatsNewDialogProps) {
  const id = useId();
  const box = useRef<HTMLDivElement>(null);
  const done = useRef<HTMLButtonElement>(null);
  const shown = releases.length > 0;

  useEffect(() => {
    if (shown) done.current?.focus();
  }, [shown, releases]);

  if (!shown) return null;

  const onKeyDown = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Escape") {
      e.preventDefault();
      onClose();
    }
  };
  // Only a press on the backdrop itself, not one that starts in the box.
  const onPointerDown = (e: PointerEvent) => {
    if (box.current && e.target instanceof Node && !box.current.contains(e.target)) onClose();
  };
  const several = releases.length > 1;

  return (
    <div className="dialog-overlay" onKeyDown={onKeyDown} onPointerDown={onPointerDown}>
      <div ref={box} className="dialog whats-new" role="dialog" aria-modal="true" aria-labelledby={`${id}-titel`}>
        <h2 id={`${id}-titel`} className="dialog-titel">
          Nytt i {releases[0]!.version}
        </h2>
        <div className="whats-new-content">
          {releases.map((note, i) => (
            <Fragment key={note.version}>
              {i > 0 ? <hr className="whats-new-rule" /> : null}
              {several ? (
                <h3 className="whats-new-version">
                  {note.version} <span className="dim">{note.datum}</span>
                </h3>
              ) : null}
              <ReleaseSections note={note} />
            </Fragment>
          ))}
        </div>
        <div className="dialog-knappar">
          <button ref={done} type="button" className="dialog-knapp dialog-primar" onClick={onClose}>
            Klart
          </button>
        </div>
      </div>
    </div>
  );
}
