// The twelve-colour palette on screen: a colour travels as its palette name
// and the style sheet picks the value by `data-farg`, per theme.

import { FARGER, paletteColor, type Farg } from "../../data/types";
import { Icon } from "../icons/Icon";
import type { IconName } from "../icons/iconPaths";

/** The name when it is a palette colour, else "grå" (also for none). */
export const validColor = paletteColor;

export function ColorIcon({ name, farg }: { name: IconName; farg: string | null | undefined }) {
  return (
    <span className="color-icon" data-farg={validColor(farg)}>
      <Icon name={name} />
    </span>
  );
}

/** Twelve swatches, six to a row; the current colour marked. Stores nothing itself. */
export function ColorPicker({ vald, onValj }: { vald: string | null | undefined; onValj: (farg: Farg) => void }) {
  const current = validColor(vald);
  return (
    <div className="color-picker">
      {FARGER.map((farg) => (
        <button
          key={farg}
          type="button"
          className="swatch"
          data-farg={farg}
          aria-label={farg}
          aria-current={farg === current ? "true" : undefined}
          onClick={() => onValj(farg)}
        />
      ))}
    </div>
  );
}
