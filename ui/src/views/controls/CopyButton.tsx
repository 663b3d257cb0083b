// The quiet "Kopiera" button of the about, diagnostics and log views.

import { Icon } from "../icons/Icon";
import { useCopy } from "../hooks/useCopy";

export function CopyButton({ text, inaktiv = false }: { text: () => string; inaktiv?: boolean }) {
  const { label, copy } = useCopy();
  return (
    <button type="button" className="button" disabled={inaktiv} onClick={() => void copy(text())}>
      <Icon name="copy" />
      {label}
    </button>
  );
}
