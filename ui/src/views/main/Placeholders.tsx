// The screens of the account menu that are built elsewhere (settings, log,
// about, notifications, the filter pages) stand here as a heading until they
// land. The settings keep the colour mode, which the window already offers.

import { useEffect, useState } from "react";
import { currentThemeSetting, setThemeSetting, THEME_CHOICES, watchThemeSetting, type ColorMode } from "../../settings/theme";
import { SegmentedControl } from "../controls/SegmentedControl";

export function ColourModeSettings() {
  const [mode, setMode] = useState<ColorMode>(currentThemeSetting);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => watchThemeSetting(setMode), []);
  const choose = (next: ColorMode) => {
    setError(null);
    setThemeSetting(next).catch((reason: unknown) => setError(String(reason)));
  };
  return (
    <section className="settings-group" aria-labelledby="utseende">
      <h1 className="view-title">Inställningar</h1>
      <h2 id="utseende" className="small-heading">
        Utseende
      </h2>
      <div className="settings-row">
        <div>
          <div>Färgläge</div>
          <p className="settings-description">Följer datorns inställning om du inte väljer själv.</p>
        </div>
        <SegmentedControl namn="Färgläge" val={THEME_CHOICES} värde={mode} onVälj={choose} />
      </div>
      {error ? <p className="error-line">{error}</p> : null}
    </section>
  );
}

export function TitleOnly({ title }: { title: string }) {
  return <h1 className="view-title">{title}</h1>;
}
