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

/** A titled group of rows in the settings and about views; `id` names its heading. */
export function SettingsSection({ id, rubrik, children }: { id: string; rubrik: string; children: ReactNode }) {
  return (
    <section className="settings-group" aria-labelledby={id}>
      <h2 id={id} className="small-heading">
        {rubrik}
      </h2>
      {children}
    </section>
  );
}
