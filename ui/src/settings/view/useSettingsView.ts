// The settings view's state: the two start switches (unknown until read),
// the colour mode, and one error line shared with the shortcut section.

import { useCallback, useEffect, useRef, useState } from "react";
import { failureText, isAutostartOn, setAutostart } from "../autostart";
import { isStartMinimised, setStartMinimised } from "../startMinimised";
import { currentThemeSetting, setThemeSetting, watchThemeSetting, type ColorMode } from "../theme";

export const SAVE_FAILED = (fel: string) => `Kunde inte spara inställningen: ${fel}`;

export interface SettingsViewState {
  autostart: boolean | null;
  minimerad: boolean | null;
  läge: ColorMode;
  fel: string | null;
  setFel: (text: string | null) => void;
  toggleAutostart: (on: boolean) => Promise<void>;
  toggleMinimerad: (on: boolean) => Promise<void>;
  chooseLäge: (mode: ColorMode) => Promise<void>;
}

export function useSettingsView(): SettingsViewState {
  const [autostart, setAutostartShown] = useState<boolean | null>(null);
  const [minimerad, setMinimerad] = useState<boolean | null>(null);
  const [läge, setLäge] = useState<ColorMode>(currentThemeSetting);
  const [fel, setFel] = useState<string | null>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    isAutostartOn().then(
      (on) => alive.current && setAutostartShown(on),
      (error: unknown) => {
        if (!alive.current) return;
        setAutostartShown(false);
        setFel(`Kunde inte läsa autostarten: ${failureText(error)}`);
      },
    );
    isStartMinimised().then(
      (on) => alive.current && setMinimerad(on),
      () => {},
    );
    const stopWatching = watchThemeSetting((mode) => alive.current && setLäge(mode));
    return () => {
      alive.current = false;
      stopWatching();
    };
  }, []);

  const toggleAutostart = useCallback(async (on: boolean) => {
    setAutostartShown(on);
    setFel(null);
    try {
      await setAutostart(on);
    } catch (error) {
      if (!alive.current) return;
      setAutostartShown(!on);
      setFel(`Kunde inte ${on ? "slå på" : "stänga av"} autostarten: ${failureText(error)}`);
    }
  }, []);

  const toggleMinimerad = useCallback(async (on: boolean) => {
    setMinimerad(on);
    setFel(null);
    try {
      await setStartMinimised(on);
    } catch (error) {
      if (!alive.current) return;
      setMinimerad(!on);
      setFel(SAVE_FAILED(failureText(error)));
    }
  }, []);

  // The new look stays for this run even when it cannot be stored.
  const chooseLäge = useCallback(async (mode: ColorMode) => {
    setLäge(mode);
    setFel(null);
    try {
      await setThemeSetting(mode);
    } catch (error) {
      if (alive.current) setFel(SAVE_FAILED(failureText(error)));
    }
  }, []);

  return { autostart, minimerad, läge, fel, setFel, toggleAutostart, toggleMinimerad, chooseLäge };
}
