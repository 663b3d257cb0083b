// When a task is to be done, and how it repeats: the chip that shows it and
// the menu it opens. Nothing is saved here; the owner gets the choice.

import { useLayoutEffect, useRef, useState } from "react";
import { comingMondayLocal, localDatePlusDays } from "../../store/dates";
import { describeRepeatRule, type RepeatRule } from "../../store/repeatRules";
import { MenuItem, MenuSeparator } from "../../ui/controls/Menu";
import { Popover } from "../../ui/controls/Popover";
import { Icon } from "../../ui/icons/Icon";
import { DateMenuItem } from "./DateMenuItem";
import { RepeatEditor } from "./RepeatEditor";
import { repeatPresets } from "./repeatForm";
import { whenLabel, type WhenType } from "./whenLabel";

export interface WhenPickerProps {
  whenDate: string | null;
  todayIso: string;
  repeat?: RepeatRule | null;
  onPick: (whenType: WhenType, date: string | null) => void | Promise<void>;
  onPickRepeat?: (rule: RepeatRule | null) => void | Promise<void>;
  upprepningLast?: string;
  close: () => void;
  /** Told when the repeat form takes the menu's place and when it leaves. */
  onFormShown?: (shown: boolean) => void;
}

export function WhenPicker({ whenDate, todayIso, repeat = null, onPick, onPickRepeat, upprepningLast, close, onFormShown }: WhenPickerProps) {
  const [editing, setEditing] = useState(false);
  const formShown = useRef(onFormShown);
  formShown.current = onFormShown;
  useLayoutEffect(() => {
    if (!editing) return;
    formShown.current?.(true);
    return () => formShown.current?.(false);
  }, [editing]);
  const anchor = whenDate ?? todayIso;
  const pick = async (whenType: WhenType, date: string | null) => {
    try {
      await onPick(whenType, date);
      close();
    } catch {
      // A failed choice leaves the menu open.
    }
  };
  const pickRepeat = async (rule: RepeatRule | null) => {
    try {
      await onPickRepeat?.(rule);
      setEditing(false);
      close();
    } catch {
      // As above.
    }
  };
  if (editing) {
    return <RepeatEditor regel={repeat} ankare={anchor} onSpara={(rule) => void pickRepeat(rule)} onAvbryt={() => setEditing(false)} />;
  }
  const withRepeats = upprepningLast !== undefined || onPickRepeat !== undefined;
  return (
    <>
      <MenuItem icon="star" onChoose={() => void pick("scheduled", todayIso)}>
        Idag
      </MenuItem>
      <MenuItem icon="calendar" onChoose={() => void pick("scheduled", localDatePlusDays(1))}>
        Imorgon
      </MenuItem>
      <MenuItem icon="calendar" onChoose={() => void pick("scheduled", comingMondayLocal())}>
        Nästa vecka
      </MenuItem>
      <MenuSeparator />
      <MenuItem icon="layers" onChoose={() => void pick("anytime", null)}>
        När som helst
      </MenuItem>
      <MenuItem icon="archive" onChoose={() => void pick("someday", null)}>
        Någon gång
      </MenuItem>
      <MenuItem icon="inbox" onChoose={() => void pick("inbox", null)}>
        Inkorg
      </MenuItem>
      <MenuSeparator />
      <DateMenuItem etikett="Välj datum" value={whenDate} onValj={(date) => void pick("scheduled", date)} />
      {withRepeats ? (
        <>
          <MenuSeparator />
          <div className="menu-heading">Upprepning</div>
          {upprepningLast !== undefined ? (
            <div className="menu-item menu-aktiv">
              <Icon name="planner" />
              {upprepningLast}
            </div>
          ) : (
            <>
              {repeat ? (
                <div className="menu-item menu-aktiv">
                  <Icon name="check" />
                  {describeRepeatRule(repeat)}
                </div>
              ) : null}
              {repeatPresets(anchor).map((rule) => {
                const label = describeRepeatRule(rule);
                return (
                  <MenuItem key={label} icon="repeat" onChoose={() => void pickRepeat(rule)}>
                    {label}
                  </MenuItem>
                );
              })}
              <MenuItem icon="repeat" onChoose={() => setEditing(true)}>
                Egen…
              </MenuItem>
              {repeat ? (
                <MenuItem icon="close" onChoose={() => void pickRepeat(null)}>
                  Upprepas inte
                </MenuItem>
              ) : null}
            </>
          )}
        </>
      ) : null}
    </>
  );
}

export interface WhenChipProps {
  whenType: WhenType;
  whenDate: string | null;
  todayIso: string;
  repeat?: RepeatRule | null;
  onPick: WhenPickerProps["onPick"];
  onPickRepeat?: WhenPickerProps["onPickRepeat"];
  upprepningLast?: string;
  onOpenChange?: (open: boolean) => void;
  /** Where the focus goes when the menu closes (the chip by default). */
  returnFocus?: () => void;
}

export function WhenChip({ whenType, whenDate, todayIso, repeat = null, onPick, onPickRepeat, upprepningLast, onOpenChange, returnFocus }: WhenChipProps) {
  // Only the repeat form goes without the menus' height limit.
  const [form, setForm] = useState(false);
  return (
    <Popover
      title="När ska den göras?"
      onOpenChange={onOpenChange}
      returnFocus={returnFocus}
      unlimited={form}
      label={
        <>
          <Icon name={repeat ? "repeat" : "calendar"} />
          <span className="chip-text">{whenLabel(whenType, whenDate, todayIso)}</span>
        </>
      }
    >
      {(close) => (
        <WhenPicker
          whenDate={whenDate}
          todayIso={todayIso}
          repeat={repeat}
          onPick={onPick}
          onPickRepeat={onPickRepeat}
          upprepningLast={upprepningLast}
          close={close}
          onFormShown={setForm}
        />
      )}
    </Popover>
  );
}
