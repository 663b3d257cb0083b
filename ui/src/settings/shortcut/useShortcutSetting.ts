// The state of the quick-entry shortcut row: the current and the default
// combination as the native side and the settings table give them, and the
// recording of a new one from the keyboard.
//
// While a recording runs no combination is registered with the system, so
// pressing the old one does not open the panel meanwhile; every key press in
// the window is taken before anything else sees it. However the recording
// ends (a combination accepted, Escape, or the view left), the stored choice
// is registered again: after a success that is the new one, which is then
// already held; after a cancel it brings the old one back.

import { useCallback, useEffect, useRef, useState } from "react";
import { readShortcutKey } from "../accelerator";
import { failureText } from "../autostart";
import { currentShortcut, defaultShortcut, registerStoredShortcut, setShortcut, suspendShortcut } from "../shortcut";

export const READ_FAILED = (fel: string) => `Kunde inte läsa genvägen: ${fel}`;

export interface ShortcutSettingState {
  /** The registered combination; null until it has been read. */
  aktuell: string | null;
  /** The native default; the empty text until it is known. */
  standard: string;
  spelarIn: boolean;
  startaInspelning: () => void;
  återställ: () => Promise<void>;
}

export function useShortcutSetting(rapporteraFel: (text: string | null) => void): ShortcutSettingState {
  const [aktuell, setAktuell] = useState<string | null>(null);
  const [standard, setStandard] = useState("");
  const [spelarIn, setSpelarIn] = useState(false);
  const alive = useRef(true);
  const report = useRef(rapporteraFel);
  report.current = rapporteraFel;

  useEffect(() => {
    alive.current = true;
    defaultShortcut().then(
      (text) => alive.current && setStandard(text),
      () => {},
    );
    currentShortcut().then(
      (text) => alive.current && setAktuell(text),
      (error: unknown) => alive.current && report.current(READ_FAILED(failureText(error))),
    );
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (!spelarIn) return;
    // A combination being handed to the native side: further presses are
    // swallowed until it answers, so two cannot race.
    let busy = false;
    let ended = false;
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.type !== "keydown" || busy || ended) return;
      const outcome = readShortcutKey(event);
      switch (outcome.typ) {
        case "vänta":
          return;
        case "avbryt":
          ended = true;
          report.current(null);
          setSpelarIn(false);
          return;
        case "fel":
          report.current(outcome.text);
          return;
        case "klar":
          busy = true;
          setShortcut(outcome.accelerator).then(
            () => {
              busy = false;
              if (ended || !alive.current) return;
              ended = true;
              setAktuell(outcome.accelerator);
              report.current(null);
              setSpelarIn(false);
            },
            (error: unknown) => {
              busy = false;
              // Taken by another program, for instance: say so and keep listening.
              if (!ended && alive.current) report.current(failureText(error));
            },
          );
      }
    };
    const options = { capture: true };
    for (const type of ["keydown", "keypress", "keyup"] as const) window.addEventListener(type, onKey, options);
    return () => {
      ended = true;
      for (const type of ["keydown", "keypress", "keyup"] as const) window.removeEventListener(type, onKey, options);
      void registerStoredShortcut();
    };
  }, [spelarIn]);

  const startaInspelning = useCallback(() => {
    // A failure to release the old one is no reason not to record.
    suspendShortcut().catch(() => {});
    setSpelarIn(true);
  }, []);

  const återställ = useCallback(async () => {
    try {
      await setShortcut(standard);
      if (!alive.current) return;
      setAktuell(standard);
      report.current(null);
    } catch (error) {
      // The native side may have taken the default before the store refused
      // it: the stored choice, which the button still shows, goes back.
      void registerStoredShortcut();
      if (alive.current) report.current(failureText(error));
    }
  }, [standard]);

  return { aktuell, standard, spelarIn, startaInspelning, återställ };
}
