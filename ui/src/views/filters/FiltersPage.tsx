// The overview "Filter och taggar": every saved filter and every tag with its
// count; new filters and tags, pinning and deleting.

import { holdTyping, releaseTyping } from "../../ui/typeahead";
import { shownText } from "../../ui/text";
import { useRef, useState, type KeyboardEvent } from "react";
import type { FilterWithState, TagWithCount } from "../../store/reads";
import { createFilter, createTag, deleteFilter, deleteTag, setFilterFavorite, setTagFavorite } from "../../store/structure";
import { ColorIcon } from "../../ui/controls/palette";
import { Icon } from "../../ui/icons/Icon";
import { takeFocus } from "../../ui/hooks/takeFocus";
import { tipProps } from "../../ui/tooltip/tips";
import { DeleteButton, PinButton } from "./headerControls";
import { storeFailure, writeThen } from "./storeFailure";
import { ErrorLine } from "../../ui/controls/ErrorLine";

export type FiltersSelection = { kind: "filter"; id: string } | { kind: "tag"; id: string };

export interface FiltersPageProps {
  filters: readonly FilterWithState[];
  tags: readonly TagWithCount[];
  onOpen: (selection: FiltersSelection) => void;
  onChanged: () => void;
}

export function FiltersPage({ filters, tags, onOpen, onChanged }: FiltersPageProps) {
  const [newTag, setNewTag] = useState<string | null>(null);
  const [fel, setFel] = useState<string | null>(null);
  // Escape closes the new-tag row; a blur that follows creates nothing.
  const tagCancelled = useRef(false);

  const newFilter = async () => {
    let id: string;
    // The new filter's page opens with its name field; what is typed meanwhile is kept for it.
    holdTyping();
    try {
      id = await createFilter("Nytt filter", "");
    } catch (error) {
      releaseTyping();
      setFel(storeFailure(error));
      return;
    }
    setFel(null);
    onChanged();
    onOpen({ kind: "filter", id });
  };

  const endNewTag = (text: string) => {
    if (tagCancelled.current) return;
    setNewTag(null);
    if (text.trim() !== "") void writeThen(() => createTag(text), onChanged, setFel);
  };

  const onTagKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      e.currentTarget.blur();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      tagCancelled.current = true;
      setNewTag(null);
    }
  };

  return (
    <section className="filters-page">
      <h1 className="view-title" data-view="filters">
        <Icon name="grid" />
        Filter och taggar
      </h1>
      <ErrorLine text={fel} />

      <section className="filters-section" aria-labelledby="filter-rubrik">
        <div className="filters-section-head">
          <h2 id="filter-rubrik" className="small-heading">
            Mina filter
          </h2>
          <button type="button" className="icon-button" onClick={() => void newFilter()} {...tipProps("Nytt filter")}>
            <Icon name="plus" />
          </button>
        </div>
        {filters.length === 0 ? (
          <p className="filters-note">
            Inga filter än. Ett filter är en sparad fråga — till exempel <code>inget datum &amp; !#Parkerat</code>.
          </p>
        ) : (
          <ul className="filters-list">
            {filters.map((filter) => (
              <li key={filter.id} className="filters-row">
                <button type="button" className="filters-row-main" onClick={() => onOpen({ kind: "filter", id: filter.id })}>
                  <ColorIcon name="filter" farg={filter.color} />
                  <span className="filters-row-name">{filter.name === "" ? "Namnlöst filter" : shownText(filter.name)}</span>
                  {filter.error ? (
                    <span className="error-line filters-row-error">{filter.error}</span>
                  ) : filter.task_count > 0 ? (
                    <span className="filters-row-count">{filter.task_count}</span>
                  ) : null}
                </button>
                <PinButton
                  fäst={filter.favorite === 1}
                  onToggle={(on) => void writeThen(() => setFilterFavorite(filter.id, on), onChanged, setFel)}
                />
                <DeleteButton
                  tip="Ta bort filtret"
                  onClick={() => void writeThen(() => deleteFilter(filter.id), onChanged, setFel)}
                />
              </li>
            ))}
          </ul>
        )}
      </section>

      <section className="filters-section" aria-labelledby="tagg-rubrik">
        <div className="filters-section-head">
          <h2 id="tagg-rubrik" className="small-heading">
            Taggar
          </h2>
          <button type="button" className="icon-button" onClick={() => {
              tagCancelled.current = false;
              holdTyping();
              setNewTag("");
            }} {...tipProps("Ny tagg")}>
            <Icon name="plus" />
          </button>
        </div>
        {tags.length === 0 && newTag === null ? (
          <p className="filters-note">
            Inga taggar än. Skriv <code>#</code> och ett namn i en uppgift, eller lägg till en tagg här.
          </p>
        ) : (
          <ul className="filters-list">
            {tags.map((tag) => (
              <li key={tag.id} className="filters-row">
                <button type="button" className="filters-row-main" onClick={() => onOpen({ kind: "tag", id: tag.id })}>
                  <ColorIcon name="tag" farg={tag.color} />
                  <span className="filters-row-name">{shownText(tag.name)}</span>
                  {tag.task_count > 0 ? <span className="filters-row-count">{tag.task_count}</span> : null}
                </button>
                <PinButton
                  fäst={tag.favorite === 1}
                  onToggle={(on) => void writeThen(() => setTagFavorite(tag.id, on), onChanged, setFel)}
                />
                <DeleteButton tip="Ta bort taggen" onClick={() => void writeThen(() => deleteTag(tag.id), onChanged, setFel)} />
              </li>
            ))}
            {newTag !== null ? (
              <li className="filters-row">
                <span className="filters-row-main">
                  <ColorIcon name="tag" farg={null} />
                  <input
                    className="filters-new-tag"
                    aria-label="Taggens namn"
                    placeholder="Taggens namn"
                    ref={takeFocus}
                    value={newTag}
                    onChange={(e) => setNewTag(e.currentTarget.value)}
                    onKeyDown={onTagKey}
                    onBlur={(e) => endNewTag(e.currentTarget.value)}
                  />
                </span>
              </li>
            ) : null}
          </ul>
        )}
      </section>
    </section>
  );
}
