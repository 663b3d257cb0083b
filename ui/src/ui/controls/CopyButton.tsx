// The quiet "Kopiera" button of the about, diagnostics and log views.

import { Icon } from "../icons/Icon";
import { useCopy } from "../hooks/useCopy";

export function CopyButton({ text, inaktiv = false, tyst = false }: { text: () => string; inaktiv?: boolean; tyst?: boolean }) {
  const { label, copy } = useCopy();
  return (
    <button type="button" className={tyst ? "button quiet" : "button"} disabled={inaktiv} onClick={() => void copy(text())}>
      <Icon name="copy" />
      {label}
    </button>
  );
}
