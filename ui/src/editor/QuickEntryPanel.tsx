// The quick-entry panel's root. Until the panel's editor is built it holds
// the title field and its footer; it already takes its theme from the main
// window and shows its tooltips.

import type { FormEvent } from "react";
import { Icon } from "../views/icons/Icon";
import { TooltipLayer } from "../views/tooltip/TooltipLayer";
import { tipProps } from "../views/tooltip/tips";

export default function QuickEntryPanel() {
  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
  };

  return (
    <div className="quick-entry-backdrop">
      <form className="quick-entry" onSubmit={onSubmit}>
        <input
          className="quick-entry-title"
          type="text"
          placeholder="Ny uppgift"
          aria-label="Ny uppgift"
          autoComplete="off"
          autoFocus
        />
        <div className="quick-entry-footer">
          <span>Inkorg</span>
          <button type="submit" className="icon-button" {...tipProps("Spara (Retur)")}>
            <Icon name="check" />
          </button>
        </div>
      </form>
      <TooltipLayer />
    </div>
  );
}
