// A menu row with a date field and a confirm button: the typed date counts
// only when it is a plain date (year 1000 or later) other than the current one.

import { useEffect, useState, type KeyboardEvent } from "react";
import { validIsoDate } from "../../store/dates";
import { Icon } from "../../ui/icons/Icon";
import { tipProps } from "../../ui/tooltip/tips";

export interface DateMenuItemProps {
  etikett: string;
  value: string | null;
  onValj: (date: string) => void;
}

export function DateMenuItem({ etikett, value, onValj }: DateMenuItemProps) {
  const [text, setText] = useState(value ?? "");
  useEffect(() => setText(value ?? ""), [value]);
  const chosen = validIsoDate(text);
  const usable = chosen !== null && chosen !== value ? chosen : null;
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    if (usable) onValj(usable);
  };
  return (
    <div className="menu-date-row">
      <span className="menu-date-label">{etikett}</span>
      <input
        type="date"
        className="menu-date-field"
        aria-label={etikett}
        value={text}
        min="1000-01-01"
        onChange={(e) => setText(e.currentTarget.value)}
        onInput={(e) => setText(e.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
      <button
        type="button"
        className="icon-button"
        disabled={usable === null}
        onClick={() => usable && onValj(usable)}
        {...tipProps("Välj dagen (Enter)")}
      >
        <Icon name="check" />
      </button>
    </div>
  );
}
