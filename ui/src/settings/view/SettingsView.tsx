// The screen "Inställningar": start at log-on, start minimised, the colour
// mode, the quick-entry shortcut and older flagged mail. Every change takes
// effect at once; there is no save button.

import type { ReactNode } from "react";
import { Switch } from "../../ui/controls/Switch";
import { SegmentedControl } from "../../ui/controls/SegmentedControl";
import { Icon } from "../../ui/icons/Icon";
import { ShortcutSetting } from "../shortcut/ShortcutSetting";
import { THEME_CHOICES } from "../theme";
import { OlderMailSetting } from "./OlderMailSetting";
import { useSettingsView } from "./useSettingsView";
import { SettingsRow as Row, SettingsSection as Section } from "./SettingsRow";
import { ErrorLine } from "../../ui/controls/ErrorLine";

export interface SettingsViewProps {
  /**
   * The shortcut section's content, given the view's error line to report
   * to; the quick-entry shortcut's row unless another is given, and left out
   * for null.
   */
  kortkommando?: ((rapporteraFel: (text: string | null) => void) => ReactNode) | null;
  /** The older flagged mails' section; it renders nothing when there are none. The default lists To Do's. */
  äldreMail?: ReactNode;
  /** Told after a change the main window shows (older mails imported into the inbox). */
  onChanged?: () => void;
}

const shortcutRow = (rapporteraFel: (text: string | null) => void) => <ShortcutSetting rapporteraFel={rapporteraFel} />;

export function SettingsView({ kortkommando = shortcutRow, äldreMail, onChanged }: SettingsViewProps) {
  const view = useSettingsView();
  return (
    <section className="settings-view">
      <h1 className="view-title">
        <Icon name="settings" />
        Inställningar
      </h1>
      <ErrorLine text={view.fel} />
      <Section id="installningar-start" rubrik="Start">
        <Row
          etikett="Kör vid uppstart"
          förklaring="Vimra startar när du loggar in, så att snabbkommandot och synken finns där direkt."
        >
          <Switch
            på={view.autostart ?? false}
            inaktiv={view.autostart === null}
            namn="Kör vid uppstart"
            onÄndra={(on) => void view.toggleAutostart(on)}
          />
        </Row>
        <Row
          etikett="Minimerad vid start"
          förklaring="Gäller när systemet startar Vimra. Startar du den själv visas fönstret alltid."
        >
          <Switch
            på={view.minimerad ?? false}
            inaktiv={view.minimerad === null}
            namn="Minimerad vid start"
            onÄndra={(on) => void view.toggleMinimerad(on)}
          />
        </Row>
      </Section>
      <Section id="installningar-utseende" rubrik="Utseende">
        <Row etikett="Färgläge" förklaring="Följer datorns inställning om du inte väljer själv.">
          <SegmentedControl namn="Färgläge" val={THEME_CHOICES} värde={view.läge} onVälj={(mode) => void view.chooseLäge(mode)} />
        </Row>
      </Section>
      {kortkommando ? (
        <Section id="installningar-kortkommandon" rubrik="Kortkommandon">
          {kortkommando(view.setFel)}
        </Section>
      ) : null}
      {äldreMail ?? <OlderMailSetting onChanged={onChanged} />}
    </section>
  );
}
