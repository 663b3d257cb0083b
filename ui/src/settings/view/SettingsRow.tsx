import type { ReactNode } from "react";

/** One row of the settings and about views: a label with its explanation, and the control. */
export function SettingsRow({ etikett, förklaring, children }: { etikett: ReactNode; förklaring: ReactNode; children?: ReactNode }) {
  return (
    <div className="settings-row">
      <div>
        <div>{etikett}</div>
        <p className="settings-description">{förklaring}</p>
      </div>
      {children}
    </div>
  );
}
