// A saved filter's page: its header (colour, name, pin, delete), the query
// editor, and under them the results, which the main window loads and
// hands in as `children` with their count.

import { useRef, useState, type ReactNode } from "react";
import { validateFilter, type FilterContext } from "../../filter/filterLanguage";
import type { FilterRow } from "../../store/reads";
import { deleteFilter, renameFilter, setFilterColor, setFilterFavorite } from "../../store/structure";
import { FilterQueryEditor } from "./FilterQueryEditor";
import { ColorButton, DeleteButton, EditableTitle, PinButton, useLeaveWhenDeleted } from "./headerControls";
import { writeThen } from "./storeFailure";
import { ErrorLine } from "../../ui/controls/ErrorLine";

export const NO_MATCH = "Ingen uppgift matchar frågan just nu.";

export interface FilterPageProps {
  filter: FilterRow;
  ctx: FilterContext | null;
  onChanged: () => void;
  onRemoved: () => void;
  /** How many results the main window loaded; null while loading or after a failed load. */
  antalResultat?: number | null;
  /** The results list (read-only task list). */
  children?: ReactNode;
}

export function FilterPage(props: FilterPageProps) {
  const gone = useLeaveWhenDeleted(props.filter.deleted_at, props.onRemoved);
  if (gone) return null;
  // Built afresh per filter, so no unsaved text is carried over.
  return <FilterPageFor key={props.filter.id} {...props} />;
}

function FilterPageFor({ filter, ctx, onChanged, onRemoved, antalResultat = null, children }: FilterPageProps) {
  const [fel, setFel] = useState<string | null>(null);
  const isNew = filter.name === "Nytt filter" && filter.query === "";
  const stored = filter.query.trim();
  const invalid = stored !== "" && ctx !== null && validateFilter(filter.query, ctx) !== null;
  const showNoMatch = stored !== "" && !invalid && antalResultat === 0;
  const page = useRef<HTMLElement>(null);
  const focusQuery = () => page.current?.querySelector<HTMLInputElement>(".filter-query-field")?.focus();

  return (
    <section className="filter-page" ref={page}>
      <h1 className="view-title page-header">
        <ColorButton
          name="filter"
          farg={filter.color}
          onValj={(farg) => void writeThen(() => setFilterColor(filter.id, farg), onChanged, setFel)}
        />
        <EditableTitle
          namn={filter.name}
          platshallare="Filtrets namn"
          tomText="Namnlöst filter"
          autoRedigera={isNew}
          efterEnter={isNew ? focusQuery : undefined}
          onSpara={(text) => void writeThen(() => renameFilter(filter.id, text), onChanged, setFel)}
        />
        <PinButton
          fäst={filter.favorite === 1}
          onToggle={(on) => void writeThen(() => setFilterFavorite(filter.id, on), onChanged, setFel)}
        />
        <DeleteButton
          tip="Ta bort filtret"
          onClick={() => void writeThen(() => deleteFilter(filter.id), onRemoved, setFel)}
        />
      </h1>
      <ErrorLine text={fel} />
      {/* A new filter's name field opens first and keeps the keyboard; the query is typed next. */}
      <FilterQueryEditor filter={filter} ctx={ctx} onChanged={onChanged} onFel={setFel} focusWhenEmpty={!isNew} />
      {stored !== "" && !invalid ? children : null}
      {showNoMatch ? <p className="filter-no-match">{NO_MATCH}</p> : null}
    </section>
  );
}
