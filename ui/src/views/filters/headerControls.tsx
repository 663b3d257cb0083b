// The controls of a filter's or tag's page header and of the overview's rows:
// the title that turns into a text field, the colour button and the pin; and
// what such a page does when its row is deleted elsewhere.

import { shownText } from "../../ui/text";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Farg } from "../../data/types";
import { ColorIcon, ColorPicker } from "../../ui/controls/palette";
import { Popover } from "../../ui/controls/Popover";
import { Icon } from "../../ui/icons/Icon";
import { takeFocus, takeFocusSelected } from "../../ui/hooks/takeFocus";
import type { IconName } from "../../ui/icons/iconPaths";
import { tipProps } from "../../ui/tooltip/tips";

/**
 * A filter's or tag's page whose row another device deleted goes to the
 * overview, as after a delete here: what is typed into it would go where no
 * list shows it. True while the row is deleted: the page then draws nothing.
 */
export function useLeaveWhenDeleted(deletedAt: string | null, onRemoved: () => void): boolean {
  const gone = deletedAt !== null;
  useEffect(() => {
    if (gone) onRemoved();
  }, [gone, onRemoved]);
  return gone;
}

export interface EditableTitleProps {
  namn: string;
  platshallare: string;
  tomText: string;
  autoRedigera?: boolean;
  onSpara: (text: string) => void;
  /** Where the keyboard goes after Enter (the field typed next); without it the focus stays on the page. */
  efterEnter?: () => void;
}

/** Leaving the field saves a non-blank changed text as typed; Escape restores the name. */
export function EditableTitle({ namn, platshallare, tomText, autoRedigera = false, onSpara, efterEnter }: EditableTitleProps) {
  const [editing, setEditing] = useState(autoRedigera);
  const [text, setText] = useState(namn);
  // Escape closes the field; a blur that follows must not save.
  const cancelled = useRef(false);
  // The name the field opened with: left untouched, it is no change, even
  // when a reload brought another name meanwhile (a rename from another
  // device, or the reload of this title's own previous save).
  const opened = useRef(namn);

  const finish = (value: string) => {
    if (cancelled.current) return;
    setEditing(false);
    if (value.trim() !== "" && value !== namn && value !== opened.current) onSpara(value);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      e.currentTarget.blur();
      // Moved in the same key's handler, so the next key already lands there.
      efterEnter?.();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      cancelled.current = true;
      setText(namn);
      setEditing(false);
    }
  };

  if (editing) {
    return (
      <input
        className="title-field"
        aria-label={platshallare}
        placeholder={platshallare}
        value={text}
        spellCheck={false}
        ref={autoRedigera ? takeFocusSelected : takeFocus}
        onChange={(e) => setText(e.currentTarget.value)}
        onKeyDown={onKeyDown}
        onBlur={(e) => finish(e.currentTarget.value)}
      />
    );
  }
  return (
    <button
      type="button"
      className="title-button"
      onClick={() => {
        cancelled.current = false;
        opened.current = namn;
        setText(namn);
        setEditing(true);
      }}
    >
      <span className="title-text">{namn === "" ? tomText : shownText(namn)}</span>
    </button>
  );
}

export function ColorButton({ name, farg, onValj }: { name: IconName; farg: string | null; onValj: (farg: Farg) => void }) {
  return (
    <Popover
      label={
        <>
          <ColorIcon name={name} farg={farg} />
          <span className="visually-hidden">Byt färg</span>
        </>
      }
      title="Byt färg"
      trigger="icon-button"
    >
      {(close) => (
        <ColorPicker
          vald={farg}
          onValj={(chosen) => {
            close();
            onValj(chosen);
          }}
        />
      )}
    </Popover>
  );
}

export function PinButton({ fäst, onToggle }: { fäst: boolean; onToggle: (fäst: boolean) => void }) {
  const tip = fäst ? "Lossa från menyn" : "Fäst i menyn";
  return (
    <button type="button" className="icon-button row-action" aria-pressed={fäst} onClick={() => onToggle(!fäst)} {...tipProps(tip)}>
      <Icon name="pin" />
    </button>
  );
}

export function DeleteButton({ tip, onClick }: { tip: string; onClick: () => void }) {
  return (
    <button type="button" className="icon-button row-action row-remove" onClick={onClick} {...tipProps(tip)}>
      <Icon name="trash" />
    </button>
  );
}

