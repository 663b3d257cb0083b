// The row "Snabbinmatning" of the settings view's section "Kortkommandon":
// the combination that opens the quick-entry panel from anywhere, a click to
// record another one, and "Återställ" back to the default.

import { Icon } from "../../ui/icons/Icon";
import { formatAccelerator } from "../accelerator";
import { useShortcutSetting } from "./useShortcutSetting";

export interface ShortcutSettingProps {
  /** The settings view's error line. */
  rapporteraFel: (text: string | null) => void;
}

export function ShortcutSetting({ rapporteraFel }: ShortcutSettingProps) {
  const { aktuell, standard, spelarIn, startaInspelning, återställ } = useShortcutSetting(rapporteraFel);
  const canRestore = !spelarIn && aktuell !== null && standard !== "" && aktuell !== standard;
  return (
    <div className="settings-row">
      <div>
        <div>Snabbinmatning</div>
        <p className="settings-description">
          {spelarIn
            ? "Tryck kombinationen du vill använda. Escape avbryter."
            : "Gäller i hela systemet, även när Vimra inte är framme. Klicka för att välja en annan."}
        </p>
      </div>
      <div className="shortcut-controls">
        {canRestore ? (
          <button type="button" className="button quiet" onClick={() => void återställ()}>
            <Icon name="restore" />
            Återställ
          </button>
        ) : null}
        <button
          type="button"
          className={spelarIn ? "button shortcut-button recording" : "button shortcut-button"}
          disabled={spelarIn || aktuell === null}
          onClick={startaInspelning}
        >
          {spelarIn ? "Tryck en kombination…" : aktuell === null ? "…" : formatAccelerator(aktuell)}
        </button>
      </div>
    </div>
  );
}
