// The main window's root. Until the main window's screens are built it shows
// the product's head, a short text and the colour mode, and already handles
// what belongs to the window as a whole: the close-to-tray question, the
// confirmation dialog and the tooltips.

import { useEffect, useState } from "react";
import { onCloseToTray, openQuickEntry } from "../bridge/app";
import { currentThemeSetting, setThemeSetting, THEME_CHOICES, watchThemeSetting, type ColorMode } from "../settings/theme";
import { closeToTray } from "./closeToTray";
import { useConfirm } from "./confirm/useConfirm";
import { SegmentedControl } from "./controls/SegmentedControl";
import { Icon } from "./icons/Icon";
import { Logo } from "./icons/Logo";
import { TooltipLayer } from "./tooltip/TooltipLayer";
import { tipProps } from "./tooltip/tips";

export default function App() {
  const { bekräfta, dialog } = useConfirm();
  const [mode, setMode] = useState<ColorMode>(currentThemeSetting);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => watchThemeSetting(setMode), []);

  useEffect(
    () =>
      onCloseToTray(() => {
        closeToTray(bekräfta, true).catch((reason: unknown) => console.error("[app] hide_main_window:", reason));
      }),
    [bekräfta],
  );

  const chooseMode = (next: ColorMode) => {
    setError(null);
    setThemeSetting(next).catch((reason: unknown) => setError(String(reason)));
  };

  return (
    <main className="app">
      <header className="app-head">
        <div className="app-brand">
          <Logo storlek={40} />
          <h1>Vimra</h1>
        </div>
        <button type="button" className="icon-button" onClick={() => void openQuickEntry().catch(() => {})} {...tipProps("Ny uppgift")}>
          <Icon name="plus" />
        </button>
      </header>
      <p className="app-lead">Dina uppgifter visas här.</p>
      <section className="settings-group" aria-labelledby="utseende">
        <h2 id="utseende" className="small-heading">
          Utseende
        </h2>
        <div className="settings-row">
          <div>
            <div>Färgläge</div>
            <p className="settings-description">Följer datorns inställning om du inte väljer själv.</p>
          </div>
          <SegmentedControl namn="Färgläge" val={THEME_CHOICES} värde={mode} onVälj={chooseMode} />
        </div>
        {error ? <p className="error-line">{error}</p> : null}
      </section>
      {dialog}
      <TooltipLayer />
    </main>
  );
}
