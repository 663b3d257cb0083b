// A filter's query field: validated against the page's names on every
// change, saved exactly as typed when the field is left, valid or not.

import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { validateFilter, type FilterContext } from "../../filter/filterLanguage";
import type { FilterRow } from "../../store/reads";
import { updateFilter } from "../../store/structure";
import { Icon } from "../../ui/icons/Icon";
import { takeFocus } from "../../ui/hooks/takeFocus";
import { FilterHelp } from "./FilterHelp";
import { storeFailure } from "./storeFailure";
import { refuseOwnDrop } from "../../ui/controls/dragControls";

export interface FilterQueryEditorProps {
  filter: Pick<FilterRow, "id" | "query">;
  ctx: FilterContext | null;
  onChanged: () => void;
  /** Where a refused write is reported. */
  onFel?: (text: string | null) => void;
  /** Whether the field takes the keyboard when it is shown with an empty stored query (default on). */
  focusWhenEmpty?: boolean;
}

export function FilterQueryEditor({ filter, ctx, onChanged, onFel, focusWhenEmpty = true }: FilterQueryEditorProps) {
  const [text, setText] = useState(filter.query);
  const [help, setHelp] = useState(false);
  // Decided as the field is shown: a query emptied later does not call the focus back.
  const focusAtStart = useRef(focusWhenEmpty && filter.query === "").current;

  // Another filter, or a query stored from elsewhere, replaces the text; the
  // first run after mounting must not, since typing may already have begun,
  // and neither must the reload after this field's own save: the field may
  // have been left for a moment (another window took the focus) and typed
  // into again before that reload arrives.
  const shown = useRef({ id: filter.id, query: filter.query });
  useEffect(() => {
    if (shown.current.id === filter.id && shown.current.query === filter.query) return;
    shown.current = { id: filter.id, query: filter.query };
    setText(filter.query);
  }, [filter.id, filter.query]);

  const message = ctx !== null && text.trim() !== "" ? validateFilter(text, ctx) : null;

  const save = async (value: string) => {
    if (value === filter.query) return;
    shown.current = { id: filter.id, query: value };
    try {
      await updateFilter(filter.id, { query: value });
      onFel?.(null);
    } catch (error) {
      onFel?.(storeFailure(error));
      return;
    }
    onChanged();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      e.currentTarget.blur();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      setText(filter.query);
    }
  };

  return (
    <div className="filter-query">
      <div className="filter-query-row">
        <input
          className="filter-query-field"
          aria-label="Fråga"
          placeholder="Skriv en fråga, t.ex. inget datum & !#Parkerat"
          spellCheck={false}
          autoComplete="off"
          onDrop={refuseOwnDrop}
          ref={focusAtStart ? takeFocus : undefined}
          value={text}
          aria-invalid={message !== null}
          onChange={(e) => setText(e.currentTarget.value)}
          onKeyDown={onKeyDown}
          onBlur={(e) => void save(e.currentTarget.value)}
        />
        <button type="button" className="button quiet" aria-expanded={help} onClick={() => setHelp((open) => !open)}>
          <Icon name={help ? "chevronDown" : "chevronRight"} />
          Vad går att skriva?
        </button>
      </div>
      {message !== null ? <p className="error-line filter-query-message">{message}</p> : null}
      {help ? <FilterHelp /> : null}
    </div>
  );
}
