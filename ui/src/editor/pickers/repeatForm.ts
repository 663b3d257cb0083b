// The repeat rules offered ready-made for a task's date, and the rules of the
// form in which the user builds any other: its start values for a rule, the
// rule it makes, and the ranges its numbers are held to.

import { parseIsoDate, validIsoDate, type PlainDate } from "../../store/dates";
import { weekdayKeys, workdayKeys, type RepeatRule, type WeekIndex, type WeekdayKey } from "../../store/repeatRules";

export const repeatWeekdays: readonly { key: WeekdayKey; kort: string; namn: string }[] = [
  { key: "monday", kort: "M", namn: "Måndag" },
  { key: "tuesday", kort: "T", namn: "Tisdag" },
  { key: "wednesday", kort: "O", namn: "Onsdag" },
  { key: "thursday", kort: "T", namn: "Torsdag" },
  { key: "friday", kort: "F", namn: "Fredag" },
  { key: "saturday", kort: "L", namn: "Lördag" },
  { key: "sunday", kort: "S", namn: "Söndag" },
];

export const monthWeekIndexes: readonly { key: WeekIndex; namn: string }[] = [
  { key: "first", namn: "Första" },
  { key: "second", namn: "Andra" },
  { key: "third", namn: "Tredje" },
  { key: "fourth", namn: "Fjärde" },
  { key: "last", namn: "Sista" },
];

export type RepeatUnit = "dag" | "vecka" | "manad" | "ar";

export const repeatUnits: readonly { key: RepeatUnit; singular: string; plural: string }[] = [
  { key: "dag", singular: "dag", plural: "dagar" },
  { key: "vecka", singular: "vecka", plural: "veckor" },
  { key: "manad", singular: "månad", plural: "månader" },
  { key: "ar", singular: "år", plural: "år" },
];

export type MonthMode = "dag" | "veckodag";

/** The anchor's weekday key, day of the month and month (1-12), read in UTC. */
function anchorParts(anchor: PlainDate): { weekday: WeekdayKey; day: number; month: number } {
  const date = parseIsoDate(anchor);
  return { weekday: weekdayKeys[date.getUTCDay()]!, day: date.getUTCDate(), month: date.getUTCMonth() + 1 };
}

/** The five ready-made rules for a date, in the order the when menu shows them. */
export function repeatPresets(anchor: PlainDate): RepeatRule[] {
  const { weekday, day, month } = anchorParts(anchor);
  const noEnd = { type: "noEnd" as const };
  return [
    { pattern: { type: "daily", interval: 1 }, range: noEnd },
    { pattern: { type: "weekly", interval: 1, daysOfWeek: [weekday] }, range: noEnd },
    { pattern: { type: "weekly", interval: 1, daysOfWeek: [...workdayKeys] }, range: noEnd },
    { pattern: { type: "absoluteMonthly", interval: 1, dayOfMonth: day }, range: noEnd },
    { pattern: { type: "absoluteYearly", interval: 1, month, dayOfMonth: day }, range: noEnd },
  ];
}

export function repeatFormMode(rule: RepeatRule | null): { unit: RepeatUnit; monthMode: MonthMode } {
  const type = rule?.pattern.type;
  const unit: RepeatUnit =
    type === "daily" ? "dag" : type === "absoluteMonthly" || type === "relativeMonthly" ? "manad" : type === "absoluteYearly" ? "ar" : "vecka";
  return { unit, monthMode: type === "relativeMonthly" ? "veckodag" : "dag" };
}

export interface RepeatForm {
  unit: RepeatUnit;
  monthMode: MonthMode;
  interval: number;
  /** In the order they were turned on. */
  weekdays: WeekdayKey[];
  dayOfMonth: number;
  weekIndex: WeekIndex;
  /** The yearly rule's month (1-12): the rule's own, else the anchor's. */
  month: number;
  fran: "schemalagt" | "slutfort";
  end: "aldrig" | "datum" | "antal";
  endDate: string;
  count: number;
  /** The anchor's weekday, used when no weekday is chosen. */
  anchorWeekday: WeekdayKey;
}

export const INTERVAL_RANGE = { min: 1, max: 99 } as const;
export const DAY_RANGE = { min: 1, max: 31 } as const;
export const COUNT_RANGE = { min: 1, max: 999 } as const;

/** A typed number held to its range: empty, unreadable or below the range gives the least. */
export function clampNumber(value: number | string, range: { min: number; max: number }): number {
  const number = typeof value === "number" ? value : Number.parseInt(value, 10);
  if (!Number.isFinite(number) || number < range.min) return range.min;
  return Math.min(Math.floor(number), range.max);
}

/** The form's start values for a rule (or none) and the anchor date. */
export function repeatFormFor(rule: RepeatRule | null, anchor: PlainDate): RepeatForm {
  const { weekday, day, month } = anchorParts(anchor);
  const { unit, monthMode } = repeatFormMode(rule);
  const pattern = rule?.pattern;
  // A weekly rule keeps its weekdays, and so does a rule by weekday of the
  // month: opening and saving it unchanged must give the same rule.
  const ruleDays = pattern && (pattern.type === "weekly" || pattern.type === "relativeMonthly") ? pattern.daysOfWeek : undefined;
  const range = rule?.range;
  return {
    unit,
    monthMode,
    interval: clampNumber(pattern?.interval ?? 1, INTERVAL_RANGE),
    weekdays: ruleDays && ruleDays.length > 0 ? [...ruleDays] : [weekday],
    dayOfMonth: clampNumber(pattern?.dayOfMonth ?? day, DAY_RANGE),
    weekIndex: pattern?.type === "relativeMonthly" ? (pattern.index ?? "first") : "first",
    month: pattern?.type === "absoluteYearly" && pattern.month ? pattern.month : month,
    fran: rule?.fran === "slutfort" ? "slutfort" : "schemalagt",
    end: range?.type === "endDate" ? "datum" : range?.type === "numbered" ? "antal" : "aldrig",
    endDate: range?.type === "endDate" ? (range.endDate ?? "") : "",
    count: clampNumber(range?.type === "numbered" ? (range.numberOfOccurrences ?? 10) : 10, COUNT_RANGE),
    anchorWeekday: weekday,
  };
}

/** The rule the form makes. */
export function ruleFromForm(form: RepeatForm): RepeatRule {
  const interval = clampNumber(form.interval, INTERVAL_RANGE);
  const days = form.weekdays.length > 0 ? form.weekdays : [form.anchorWeekday];
  const day = clampNumber(form.dayOfMonth, DAY_RANGE);
  let pattern: RepeatRule["pattern"];
  switch (form.unit) {
    case "dag":
      pattern = { type: "daily", interval };
      break;
    case "vecka":
      pattern = { type: "weekly", interval, daysOfWeek: [...days] };
      break;
    case "manad":
      pattern =
        form.monthMode === "dag"
          ? { type: "absoluteMonthly", interval, dayOfMonth: day }
          : { type: "relativeMonthly", interval, daysOfWeek: [days[0]!], index: form.weekIndex };
      break;
    case "ar":
      pattern = { type: "absoluteYearly", interval, month: form.month, dayOfMonth: day };
      break;
  }
  let range: RepeatRule["range"] = { type: "noEnd" };
  const endDate = validIsoDate(form.endDate);
  if (form.end === "datum" && endDate !== null) range = { type: "endDate", endDate };
  else if (form.end === "antal") range = { type: "numbered", numberOfOccurrences: clampNumber(form.count, COUNT_RANGE) };
  return form.fran === "slutfort" ? { pattern, range, fran: "slutfort" } : { pattern, range };
}
