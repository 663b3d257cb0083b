// The tags of a task: the chip that names the chosen ones and the menu that
// turns tags on and off, finds them by name and creates a missing one.

import { NameList } from "../../ui/controls/NameList";
import { shownText } from "../../ui/text";
import { inSentence } from "../../data/text/isolate";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { loadTags } from "../../store/reads";
import { findOrCreateTag } from "../../store/structure";
import { MenuItem } from "../../ui/controls/Menu";
import { ColorIcon } from "../../ui/controls/palette";
import { Popover } from "../../ui/controls/Popover";
import { Icon } from "../../ui/icons/Icon";

export interface PickerTag {
  id: string;
  name: string;
  color: string | null;
}

/** The live tags in their order, read when the owner is first shown. */
export function useTags(): { taggar: PickerTag[]; namn: string[]; ladda: () => Promise<void> } {
  const [taggar, setTaggar] = useState<PickerTag[]>([]);
  const live = useRef(true);
  const ladda = useCallback(async () => {
    try {
      const rows = await loadTags();
      if (live.current) setTaggar(rows.map((row) => ({ id: row.id, name: row.name, color: row.color })));
    } catch {
      // A failed read leaves the list as it was.
    }
  }, []);
  useEffect(() => {
    live.current = true;
    void ladda();
    return () => {
      live.current = false;
    };
  }, [ladda]);
  return { taggar, namn: taggar.map((tag) => tag.name), ladda };
}

/** What the search offers: the matching tags, and the name to create when no tag is named so. */
export function tagSearch(taggar: readonly PickerTag[], search: string): { rows: PickerTag[]; skapa: string | null } {
  const text = search.trim();
  const term = text.toLowerCase();
  const rows = taggar.filter((tag) => tag.name.toLowerCase().includes(term));
  const exists = taggar.some((tag) => tag.name.trim().toLowerCase() === term);
  return { rows, skapa: term !== "" && !exists ? text : null };
}

export interface TagPickerProps {
  valda: readonly PickerTag[];
  onToggle: (tag: PickerTag, on: boolean) => void | Promise<void>;
}

export function TagPicker({ valda, onToggle }: TagPickerProps) {
  const { taggar, ladda } = useTags();
  const [search, setSearch] = useState("");
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const { rows, skapa } = tagSearch(taggar, search);
  const chosen = new Set(valda.map((tag) => tag.id));
  const create = async () => {
    if (skapa === null) return;
    try {
      const id = await findOrCreateTag(skapa);
      await ladda();
      await onToggle({ id, name: skapa, color: null }, true);
      setSearch("");
    } catch {
      // The search stays for another try.
    }
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    void create();
  };
  return (
    <>
      <input
        ref={field}
        className="menu-search"
        placeholder="Sök tagg"
        aria-label="Sök tagg"
        value={search}
        onInput={(e) => setSearch(e.currentTarget.value)}
        onChange={(e) => setSearch(e.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
      {rows.map((tag) => {
        const on = chosen.has(tag.id);
        return (
          <button
            key={tag.id}
            type="button"
            role="menuitemcheckbox"
            aria-checked={on}
            className={on ? "menu-item current" : "menu-item"}
            onClick={() => void onToggle(tag, !on)}
          >
            <ColorIcon name={on ? "check" : "tag"} farg={tag.color} />
            {shownText(tag.name)}
          </button>
        );
      })}
      {rows.length === 0 && skapa === null ? <div className="menu-empty">Inga taggar än.</div> : null}
      {skapa !== null ? (
        <MenuItem icon="plus" onChoose={() => void create()}>
          {`Skapa tagg ”${inSentence(skapa)}”`}
        </MenuItem>
      ) : null}
    </>
  );
}

export interface TagChipProps extends TagPickerProps {
  onOpenChange?: (open: boolean) => void;
  /** Where the focus goes when the menu closes (the chip by default). */
  returnFocus?: () => void;
}

export function TagChip({ valda, onToggle, onOpenChange, returnFocus }: TagChipProps) {
  return (
    <Popover
      title="Taggar"
      onOpenChange={onOpenChange}
      returnFocus={returnFocus}
      label={
        <>
          <Icon name="tag" />
          <span className="chip-text">{valda.length === 0 ? "Taggar" : <NameList names={valda.map((tag) => tag.name)} />}</span>
        </>
      }
    >
      <TagPicker valda={valda} onToggle={onToggle} />
    </Popover>
  );
}
