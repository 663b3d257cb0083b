// The form for any repeat rule: interval and unit, weekdays, day or weekday
// of the month, counted from, end; the rule in words below. Changes nothing
// until "Spara".

import { useState } from "react";
import { describeRepeatRule, type RepeatRule, type WeekIndex, type WeekdayKey } from "../../store/repeatRules";
import {
  clampNumber,
  COUNT_RANGE,
  DAY_RANGE,
  INTERVAL_RANGE,
  monthWeekIndexes,
  repeatFormFor,
  repeatUnits,
  repeatWeekdays,
  ruleFromForm,
  type RepeatForm,
  type RepeatUnit,
} from "./repeatForm";

export interface RepeatEditorProps {
  regel: RepeatRule | null;
  ankare: string;
  onSpara: (rule: RepeatRule) => void;
  onAvbryt: () => void;
}

export function RepeatEditor({ regel, ankare, onSpara, onAvbryt }: RepeatEditorProps) {
  const [form, setForm] = useState<RepeatForm>(() => repeatFormFor(regel, ankare));
  const change = (patch: Partial<RepeatForm>) => setForm((was) => ({ ...was, ...patch }));
  const rule = ruleFromForm(form);
  const toggleDay = (key: WeekdayKey) =>
    change({ weekdays: form.weekdays.includes(key) ? form.weekdays.filter((d) => d !== key) : [...form.weekdays, key] });
  const monthDay = form.weekdays[0] ?? form.anchorWeekday;
  const number = (value: number, range: { min: number; max: number }, set: (n: number) => void, label: string, disabled = false) => (
    <input
      type="number"
      className="form-number"
      aria-label={label}
      min={range.min}
      max={range.max}
      value={value}
      disabled={disabled}
      onInput={(e) => set(clampNumber(e.currentTarget.value, range))}
      onChange={(e) => set(clampNumber(e.currentTarget.value, range))}
    />
  );
  return (
    <div className="upprepningsform">
      <div className="form-row">
        <span>Upprepa var</span>
        {number(form.interval, INTERVAL_RANGE, (interval) => change({ interval }), "Intervall")}
        <select aria-label="Enhet" value={form.unit} onChange={(e) => change({ unit: e.currentTarget.value as RepeatUnit })}>
          {repeatUnits.map((unit) => (
            <option key={unit.key} value={unit.key}>
              {form.interval === 1 ? unit.singular : unit.plural}
            </option>
          ))}
        </select>
      </div>
      {form.unit === "vecka" ? (
        <div className="form-row weekday-row">
          {repeatWeekdays.map((day) => (
            <button
              key={day.key}
              type="button"
              className="weekday-button"
              aria-label={day.namn}
              aria-pressed={form.weekdays.includes(day.key)}
              onClick={() => toggleDay(day.key)}
            >
              {day.kort}
            </button>
          ))}
        </div>
      ) : null}
      {form.unit === "manad" ? (
        <>
          <label className="form-row">
            <input type="radio" name="manadslage" checked={form.monthMode === "dag"} onChange={() => change({ monthMode: "dag" })} />
            <span>Den</span>
            {number(form.dayOfMonth, DAY_RANGE, (dayOfMonth) => change({ dayOfMonth }), "Dag i månaden", form.monthMode !== "dag")}
            <span>i månaden</span>
          </label>
          <div className="form-row">
            <input
              type="radio"
              name="manadslage"
              aria-label="Veckodag i månaden"
              checked={form.monthMode === "veckodag"}
              onChange={() => change({ monthMode: "veckodag" })}
            />
            <select
              aria-label="Vecka i månaden"
              value={form.weekIndex}
              disabled={form.monthMode !== "veckodag"}
              onChange={(e) => change({ weekIndex: e.currentTarget.value as WeekIndex })}
            >
              {monthWeekIndexes.map((index) => (
                <option key={index.key} value={index.key}>
                  {index.namn}
                </option>
              ))}
            </select>
            <select
              aria-label="Veckodag"
              value={monthDay}
              disabled={form.monthMode !== "veckodag"}
              onChange={(e) => change({ weekdays: [e.currentTarget.value as WeekdayKey] })}
            >
              {repeatWeekdays.map((day) => (
                <option key={day.key} value={day.key}>
                  {day.namn}
                </option>
              ))}
            </select>
          </div>
        </>
      ) : null}
      <div className="menu-separator" role="separator" />
      <div className="menu-heading">Räknas från</div>
      <label className="form-row">
        <input type="radio" name="raknas" checked={form.fran === "schemalagt"} onChange={() => change({ fran: "schemalagt" })} />
        Den schemalagda dagen
      </label>
      <label className="form-row">
        <input type="radio" name="raknas" checked={form.fran === "slutfort"} onChange={() => change({ fran: "slutfort" })} />
        Dagen den bockas av
      </label>
      <div className="menu-separator" role="separator" />
      <div className="menu-heading">Slutar</div>
      <label className="form-row">
        <input type="radio" name="slutar" checked={form.end === "aldrig"} onChange={() => change({ end: "aldrig" })} />
        Aldrig
      </label>
      <div className="form-row">
        <input type="radio" name="slutar" aria-label="Slutar den" checked={form.end === "datum"} onChange={() => change({ end: "datum" })} />
        <span>Den</span>
        <input
          type="date"
          aria-label="Slutdatum"
          min="1000-01-01"
          value={form.endDate}
          disabled={form.end !== "datum"}
          onInput={(e) => change({ endDate: e.currentTarget.value })}
          onChange={(e) => change({ endDate: e.currentTarget.value })}
        />
      </div>
      <div className="form-row">
        <input type="radio" name="slutar" aria-label="Slutar efter" checked={form.end === "antal"} onChange={() => change({ end: "antal" })} />
        <span>Efter</span>
        {number(form.count, COUNT_RANGE, (count) => change({ count }), "Antal gånger", form.end !== "antal")}
        <span>gånger</span>
      </div>
      <div className="form-facit">{describeRepeatRule(rule)}</div>
      <div className="form-buttons">
        <button type="button" className="button" onClick={onAvbryt}>
          Avbryt
        </button>
        <button type="button" className="button primary" onClick={() => onSpara(rule)}>
          Spara
        </button>
      </div>
    </div>
  );
}
