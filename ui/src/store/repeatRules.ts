// Repeat rules: the rule a repeating task keeps in its `repeat_rule` column,
// how a stored rule is read and checked, how a series is stepped from one
// occurrence to the following one, the Swedish description of a rule, and the
// repeat phrases ("varje måndag", "den 15 varje månad") read from a title.
//
// A rule is JSON in the shape of Graph's patterned recurrence (`pattern` and
// `range`) with our own `fran`: "slutfort" when the following occurrence counts
// from the day the task is ticked off. Rules are written as compact JSON with
// the members in a fixed order (repeatRuleJson).
//
// A stored rule may come from another device and can hold anything. Reading
// never throws: text that is no JSON object is no rule, and a rule whose
// pattern or range this page cannot step (checkRepeatRule) has no step, so a
// task with it completes for good. Days listed in a weekly or monthly pattern
// are read leniently, as the stepping describes: unknown keys are ignored, an
// unknown index counts as the first. Stepping is bounded (500 steps per call)
// and every date it hands out is a plain date with a four-digit year.
//
// All dates are plain dates "YYYY-MM-DD" on the UTC calendar (see dates.ts).
// Phrase positions are UTF-16 code units, as in datePhrases.ts.

import { datePhraseAt, nextWholeWords } from "./datePhrases";
import {
  addDays,
  formatIsoDate,
  makeDate,
  monthNames,
  ordinalWords,
  parseIsoDate,
  validIsoDate,
  weekdayNames,
  type PlainDate,
} from "./dates";

export type WeekdayKey = "sunday" | "monday" | "tuesday" | "wednesday" | "thursday" | "friday" | "saturday";
export type PatternType = "daily" | "weekly" | "absoluteMonthly" | "relativeMonthly" | "absoluteYearly";
export type WeekIndex = "first" | "second" | "third" | "fourth" | "last";
export type RangeType = "noEnd" | "endDate" | "numbered";

export interface RepeatPattern {
  type: PatternType;
  /** Every how many days, weeks, months or years; a whole number ≥ 1. */
  interval: number;
  /** weekly: one or more days; relativeMonthly: exactly one. */
  daysOfWeek?: WeekdayKey[];
  /** absoluteMonthly and absoluteYearly: 1-31. */
  dayOfMonth?: number;
  /** relativeMonthly. */
  index?: WeekIndex;
  /** absoluteYearly: 1-12. */
  month?: number;
}

export interface RepeatRange {
  type: RangeType;
  /** endDate: no occurrence after this date. */
  endDate?: PlainDate;
  /** numbered: how many times the task is done in all. */
  numberOfOccurrences?: number;
}

export interface RepeatRule {
  pattern: RepeatPattern;
  range: RepeatRange;
  /** "slutfort": count from the completion day; absent: from the scheduled date. */
  fran?: "slutfort";
}

/** The weekday keys by weekday number, Sunday 0 … Saturday 6. */
export const weekdayKeys: readonly WeekdayKey[] = [
  "sunday",
  "monday",
  "tuesday",
  "wednesday",
  "thursday",
  "friday",
  "saturday",
];

export const workdayKeys: readonly WeekdayKey[] = ["monday", "tuesday", "wednesday", "thursday", "friday"];

const PATTERN_TYPES: readonly string[] = ["daily", "weekly", "absoluteMonthly", "relativeMonthly", "absoluteYearly"];
const WEEK_INDEXES: readonly WeekIndex[] = ["first", "second", "third", "fourth", "last"];
const INDEX_WORDS: Readonly<Record<WeekIndex, string>> = {
  first: "första",
  second: "andra",
  third: "tredje",
  fourth: "fjärde",
  last: "sista",
};

/** How many steps occurrenceAfter takes at most. */
export const MAX_STEPS = 500;

// ---------------------------------------------------------------------------
// Reading, checking and writing

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function wholeNumberIn(value: unknown, low: number, high: number): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= low && value <= high;
}

/** The text when it is a real calendar date with a four-digit year, else null. */
function realDate(value: unknown): PlainDate | null {
  if (typeof value !== "string" || validIsoDate(value) === null) return null;
  return formatIsoDate(parseIsoDate(value)) === value ? value : null;
}

/**
 * The rule read from stored JSON text: none for none, empty text, text that is
 * not valid JSON, or JSON that is not an object. The object's members are not
 * checked here (see checkRepeatRule).
 */
export function parseRepeatRule(text: string | null | undefined): RepeatRule | null {
  if (typeof text !== "string" || text === "") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return isRecord(value) ? (value as unknown as RepeatRule) : null;
}

/** The task's rule; none for a task linked to Planner, which owns its repeats. */
export function taskRepeatRule(task: {
  repeat_rule?: string | null;
  planner_task_id?: string | null;
}): RepeatRule | null {
  if (task.planner_task_id !== null && task.planner_task_id !== undefined) return null;
  return parseRepeatRule(task.repeat_rule);
}

/** The listed weekday numbers (Sunday 0), unknown keys left out. */
function listedWeekdays(pattern: RepeatPattern): number[] {
  const days = Array.isArray(pattern.daysOfWeek) ? (pattern.daysOfWeek as unknown[]) : [];
  return days.map((key) => weekdayKeys.indexOf(key as WeekdayKey)).filter((number) => number >= 0);
}

/** The pattern with exactly the members its type needs, or null when it cannot be stepped. */
function checkPattern(value: unknown): RepeatPattern | null {
  if (!isRecord(value) || typeof value.type !== "string" || !PATTERN_TYPES.includes(value.type)) return null;
  const type = value.type as PatternType;
  const interval = value.interval;
  if (!wholeNumberIn(interval, 1, Number.MAX_SAFE_INTEGER)) return null;
  switch (type) {
    case "daily":
      return { type, interval };
    case "weekly":
      return {
        type,
        interval,
        daysOfWeek: [...new Set(listedWeekdays(value as unknown as RepeatPattern))].map((n) => weekdayKeys[n]!),
      };
    case "absoluteMonthly":
      return wholeNumberIn(value.dayOfMonth, 1, 31) ? { type, interval, dayOfMonth: value.dayOfMonth } : null;
    case "relativeMonthly": {
      const index = WEEK_INDEXES.includes(value.index as WeekIndex) ? (value.index as WeekIndex) : "first";
      return { type, interval, daysOfWeek: [weekdayKeys[monthlyWeekday(value as unknown as RepeatPattern)]!], index };
    }
    case "absoluteYearly":
      if (!wholeNumberIn(value.month, 1, 12) || !wholeNumberIn(value.dayOfMonth, 1, 31)) return null;
      return { type, interval, month: value.month, dayOfMonth: value.dayOfMonth };
  }
}

function checkRange(value: unknown): RepeatRange | null {
  if (!isRecord(value)) return null;
  switch (value.type) {
    case "noEnd":
      return { type: "noEnd" };
    case "endDate": {
      const endDate = realDate(value.endDate);
      return endDate === null ? null : { type: "endDate", endDate };
    }
    case "numbered":
      return wholeNumberIn(value.numberOfOccurrences, 1, Number.MAX_SAFE_INTEGER)
        ? { type: "numbered", numberOfOccurrences: value.numberOfOccurrences }
        : null;
    default:
      return null;
  }
}

/**
 * The rule as this page steps it, with exactly the members its types need
 * (listed days as the stepping reads them, an unknown index as "first"), or
 * null when the rule cannot be stepped: an unknown pattern or range type, an
 * interval that is not a whole number ≥ 1, a day of the month outside 1-31, a
 * month outside 1-12, an end date that is no date, a count below 1. `fran` is
 * kept only when it is "slutfort".
 */
export function checkRepeatRule(value: unknown): RepeatRule | null {
  if (!isRecord(value)) return null;
  const pattern = checkPattern(value.pattern);
  const range = checkRange(value.range);
  if (pattern === null || range === null) return null;
  return value.fran === "slutfort" ? { pattern, range, fran: "slutfort" } : { pattern, range };
}

/**
 * The rule as compact JSON text with its members in the written order:
 * `pattern` (`type`, `interval`, then the members of its type), `range`
 * (`type`, then `endDate` or `numberOfOccurrences`), `fran`. Null for a rule
 * that checkRepeatRule refuses.
 */
export function repeatRuleJson(rule: RepeatRule): string | null {
  const checked = checkRepeatRule(rule);
  return checked === null ? null : JSON.stringify(checked);
}

// ---------------------------------------------------------------------------
// Stepping

interface Day {
  year: number;
  /** 0 = January. */
  monthIndex: number;
  day: number;
  /** Sunday 0 … Saturday 6. */
  weekday: number;
}

function dayOf(date: PlainDate): Day {
  const instant = parseIsoDate(date);
  return {
    year: instant.getUTCFullYear(),
    monthIndex: instant.getUTCMonth(),
    day: instant.getUTCDate(),
    weekday: instant.getUTCDay(),
  };
}

/** Position in the week, Monday 0 … Sunday 6. */
function weekPosition(weekday: number): number {
  return (weekday + 6) % 7;
}

/** The date when it is a plain date with a four-digit year (≥ 1000), else null. */
function inCalendar(date: PlainDate | null): PlainDate | null {
  return date === null ? null : validIsoDate(date);
}

function lengthOfMonth(year: number, monthIndex: number): number {
  for (let day = 31; day > 28; day--) if (makeDate(year, day, monthIndex) !== null) return day;
  return 28;
}

/** The month `months` on from year/monthIndex, as [year, monthIndex]. */
function monthsOn(year: number, monthIndex: number, months: number): [number, number] {
  const total = year * 12 + monthIndex + months;
  return [Math.floor(total / 12), ((total % 12) + 12) % 12];
}

/** Day `day` of the month, or its last day when the month is shorter. */
function clampedDay(year: number, monthIndex: number, day: number): PlainDate | null {
  if (!Number.isSafeInteger(year)) return null;
  return inCalendar(makeDate(year, Math.min(day, lengthOfMonth(year, monthIndex)), monthIndex));
}

/** The weekday of a monthly pattern: the lowest listed number (Sunday 0), Monday when none. */
function monthlyWeekday(pattern: RepeatPattern): number {
  const listed = listedWeekdays(pattern);
  return listed.length === 0 ? 1 : Math.min(...listed);
}

function sortedPositions(pattern: RepeatPattern): number[] {
  return [...new Set(listedWeekdays(pattern).map(weekPosition))].sort((a, b) => a - b);
}

function weeklyStep(date: PlainDate, positions: readonly number[], interval: number): PlainDate | null {
  if (positions.length === 0) return inCalendar(addDays(date, 7 * interval));
  const position = weekPosition(dayOf(date).weekday);
  const later = positions.find((p) => p > position);
  if (later !== undefined) return inCalendar(addDays(date, later - position));
  const monday = addDays(date, -position);
  return inCalendar(addDays(monday, 7 * interval + positions[0]!));
}

function relativeMonthlyDay(date: PlainDate, pattern: RepeatPattern, months: number): PlainDate | null {
  const start = dayOf(date);
  const [year, monthIndex] = monthsOn(start.year, start.monthIndex, months);
  const first = makeDate(year, 1, monthIndex);
  if (first === null) return null;
  const weekday = monthlyWeekday(pattern);
  const days: number[] = [];
  const length = lengthOfMonth(year, monthIndex);
  for (let day = 1 + ((weekday - dayOf(first).weekday + 7) % 7); day <= length; day += 7) days.push(day);
  const wanted = pattern.index === "last" ? days.length - 1 : Math.max(0, WEEK_INDEXES.indexOf(pattern.index!));
  return inCalendar(makeDate(year, days[Math.min(wanted, days.length - 1)]!, monthIndex));
}

function absoluteMonthlyDay(date: PlainDate, pattern: RepeatPattern, months: number): PlainDate | null {
  const start = dayOf(date);
  const [year, monthIndex] = monthsOn(start.year, start.monthIndex, months);
  return clampedDay(year, monthIndex, pattern.dayOfMonth!);
}

/** The pattern with its members checked, or null (also for a date that is no date). */
function steppable(date: PlainDate, pattern: RepeatPattern): RepeatPattern | null {
  return realDate(date) === null ? null : checkPattern(pattern);
}

/** One step of the pattern from `date`; null when the pattern has no step or the result leaves the calendar. */
export function advanceOnce(date: PlainDate, pattern: RepeatPattern): PlainDate | null {
  const checked = steppable(date, pattern);
  if (checked === null) return null;
  const interval = checked.interval;
  switch (checked.type) {
    case "daily":
      return inCalendar(addDays(date, interval));
    case "weekly":
      return weeklyStep(date, sortedPositions(checked), interval);
    case "absoluteMonthly":
      return absoluteMonthlyDay(date, checked, interval);
    case "relativeMonthly":
      return relativeMonthlyDay(date, checked, interval);
    case "absoluteYearly":
      return clampedDay(dayOf(date).year + interval, checked.month! - 1, checked.dayOfMonth!);
  }
}

/**
 * The first date of the pattern in the period (week, month or year) that
 * holds `date`; for months and years it may lie before the date. Null when the
 * pattern has no step.
 */
export function alignToPattern(date: PlainDate, pattern: RepeatPattern): PlainDate | null {
  const checked = steppable(date, pattern);
  if (checked === null) return null;
  switch (checked.type) {
    case "daily":
      return date;
    case "weekly": {
      const positions = sortedPositions(checked);
      const position = weekPosition(dayOf(date).weekday);
      const atOrAfter = positions.find((p) => p >= position);
      if (atOrAfter !== undefined) return inCalendar(addDays(date, atOrAfter - position));
      return weeklyStep(date, positions, 1);
    }
    case "absoluteMonthly":
      return absoluteMonthlyDay(date, checked, 0);
    case "relativeMonthly":
      return relativeMonthlyDay(date, checked, 0);
    case "absoluteYearly":
      return clampedDay(dayOf(date).year, checked.month! - 1, checked.dayOfMonth!);
  }
}

/** The first occurrence on or after `date`; null only for a rule without a step. */
export function firstOccurrenceFrom(rule: RepeatRule, date: PlainDate): PlainDate | null {
  const checked = checkRepeatRule(rule);
  if (checked === null) return null;
  const aligned = alignToPattern(date, checked.pattern);
  if (aligned === null) return null;
  return aligned >= date ? aligned : advanceOnce(aligned, checked.pattern);
}

/**
 * The first date later than `after` reached by stepping from `from`, or null:
 * when a step gives no date or does not move forward, when it passes the
 * range's end date, or after 500 steps. A numbered range is not counted here.
 */
export function occurrenceAfter(rule: RepeatRule, from: PlainDate, after: PlainDate): PlainDate | null {
  const checked = checkRepeatRule(rule);
  if (checked === null) return null;
  let current = from;
  for (let step = 0; step < MAX_STEPS; step++) {
    const next = advanceOnce(current, checked.pattern);
    if (next === null || next <= current) return null;
    if (checked.range.type === "endDate" && next > checked.range.endDate!) return null;
    if (next > after) return next;
    current = next;
  }
  return null;
}

export interface FollowingOccurrence {
  /** The day the step counts from: today for "slutfort", else the scheduled date (today without one). */
  anchor: PlainDate;
  /** The task's new scheduled date. */
  when_date: PlainDate;
  /** The deadline moved by as many days as lie between the anchor and the new date; null stays null. */
  deadline: PlainDate | null;
}

/**
 * Where a repeating task moves when it is ticked off today: counted from the
 * completion day when the rule says "slutfort", else from its scheduled date.
 * Null when the series has no following occurrence (the numbered range is for
 * the caller to count).
 */
export function followingOccurrence(
  rule: RepeatRule,
  task: { when_date?: string | null; deadline?: string | null },
  today: PlainDate,
): FollowingOccurrence | null {
  const checked = checkRepeatRule(rule);
  if (checked === null) return null;
  const scheduled = realDate(task.when_date);
  const anchor = checked.fran === "slutfort" || scheduled === null ? today : scheduled;
  const next = occurrenceAfter(checked, anchor, today);
  if (next === null) return null;
  const deadline = realDate(task.deadline);
  const shift = Math.round((parseIsoDate(next).getTime() - parseIsoDate(anchor).getTime()) / 86_400_000);
  return { anchor, when_date: next, deadline: deadline === null ? null : inCalendar(addDays(deadline, shift)) };
}

// ---------------------------------------------------------------------------
// Descriptions

const ORDINALS_BY_NUMBER: readonly string[] = (() => {
  const byNumber: string[] = [];
  for (const [word, number] of Object.entries(ordinalWords)) byNumber[number] = word;
  return byNumber;
})();

/** "varje", "varannan" ("vartannat"), "var tredje" ("vart tredje"), "var 32:e" ("vart 32:e"). */
export function intervalWord(interval: number, neuter = false): string {
  if (interval === 1) return "varje";
  if (interval === 2) return neuter ? "vartannat" : "varannan";
  const head = neuter ? "vart" : "var";
  const ordinal = interval >= 3 ? ORDINALS_BY_NUMBER[interval] : undefined;
  return ordinal !== undefined ? `${head} ${ordinal}` : `${head} ${interval}:e`;
}

function weekdayName(number: number): string {
  return weekdayNames[number]![0]!;
}

/** Swedish weekday names of the numbers (Sunday 0), Monday first: "måndag, onsdag och fredag". */
export function weekdayList(numbers: readonly number[]): string {
  const names = [...new Set(numbers)]
    .filter((n) => Number.isInteger(n) && n >= 0 && n <= 6)
    .sort((a, b) => weekPosition(a) - weekPosition(b))
    .map(weekdayName);
  if (names.length <= 1) return names[0] ?? "";
  return `${names.slice(0, -1).join(", ")} och ${names[names.length - 1]}`;
}

function describePattern(pattern: RepeatPattern): string {
  const every = intervalWord(pattern.interval);
  switch (pattern.type) {
    case "daily":
      return `${every} dag`;
    case "weekly": {
      const days = listedWeekdays(pattern);
      const positions = sortedPositions(pattern);
      if (positions.length === 5 && positions.every((p, i) => p === i)) return `${every} vardag`;
      if (positions.length === 1) return `${every} ${weekdayName(days[0]!)}`;
      if (positions.length === 0) return `${every} vecka`;
      return `${every} vecka på ${weekdayList(days)}`;
    }
    case "absoluteMonthly":
      return `${every} månad den ${pattern.dayOfMonth}`;
    case "relativeMonthly":
      return `${INDEX_WORDS[pattern.index!]} ${weekdayName(monthlyWeekday(pattern))}en ${every} månad`;
    case "absoluteYearly":
      return `${intervalWord(pattern.interval, true)} år den ${pattern.dayOfMonth} ${monthNames[pattern.month! - 1]![0]}`;
  }
}

/**
 * The rule in Swedish: "varje vardag", "varannan vecka på måndag och fredag",
 * "sista fredagen varje månad", "varje år den 3 mars", followed by ", till
 * YYYY-MM-DD" or ", N gånger". The empty text for a rule without a step.
 */
export function describeRepeatRule(rule: RepeatRule): string {
  const checked = checkRepeatRule(rule);
  if (checked === null) return "";
  const range = checked.range;
  const tail =
    range.type === "endDate"
      ? `, till ${range.endDate}`
      : range.type === "numbered"
        ? `, ${range.numberOfOccurrences} gånger`
        : "";
  return describePattern(checked.pattern) + tail;
}

// ---------------------------------------------------------------------------
// Repeat phrases

export interface RepeatPhraseMatch {
  /** The text with the phrase taken out and its white space tidied. */
  title: string;
  /** The rule the phrase makes (without `fran`). */
  regel: RepeatRule;
  /** The phrase as written, its range included. */
  matched: string;
  /** Start of the phrase in UTF-16 code units. */
  from: number;
  /** End of the phrase (exclusive) in UTF-16 code units. */
  to: number;
}

// Word characters, as for date phrases: letters of any alphabet, digits and
// the underscore. A phrase must have none right before or after it.
const WORD = "[\\p{L}\\p{Nd}_]";
const ORD = `(?:${Object.keys(ordinalWords).join("|")}|[0-9]{1,3}:[ea])`;
const INTERVAL = `(?:(?:var|varje|vart) ${ORD}|varje|varannan|vartannat)`;
const WEEKDAY = weekdayNames.flat().join("|");
const UNIT = `vardagar|vardag|dagar|dag|veckor|vecka|månader|månad|år|${WEEKDAY}`;
const DAY = "([0-9]{1,2})(?::e)?";

/** The phrases of `body` ending a word; `nextWholeWords` makes them start one too (see datePhrases.ts). */
function wholeWords(body: string): RegExp {
  return new RegExp(`(?:${body})(?!${WORD})`, "giu");
}

/** The number the interval words stand for: "varje" 1, "varannan" 2, "var tredje" 3, "var 12:e" 12. */
export function intervalOfWords(words: string): number {
  const lower = words.toLowerCase();
  if (lower === "varje") return 1;
  if (lower === "varannan" || lower === "vartannat") return 2;
  const rest = lower.replace(/^(?:var|varje|vart) /, "");
  const digits = /^([0-9]{1,3}):[ea]$/.exec(rest);
  if (digits) return Number(digits[1]);
  return Object.hasOwn(ordinalWords, rest) ? ordinalWords[rest]! : 1;
}

function pattern(type: PatternType, interval: number, members: Partial<RepeatPattern> = {}): RepeatPattern | null {
  return checkPattern({ type, interval, ...members });
}

function monthlyOn(intervalText: string, dayText: string): RepeatPattern | null {
  return pattern("absoluteMonthly", intervalOfWords(intervalText), { dayOfMonth: Number(dayText) });
}

function byUnit(intervalText: string, unitText: string, anchor: PlainDate): RepeatPattern | null {
  const interval = intervalOfWords(intervalText);
  const unit = unitText.toLowerCase();
  if (unit.startsWith("vardag")) return pattern("weekly", interval, { daysOfWeek: [...workdayKeys] });
  if (unit.startsWith("dag")) return pattern("daily", interval);
  if (realDate(anchor) === null) return null;
  const day = dayOf(anchor);
  if (unit.startsWith("veck")) return pattern("weekly", interval, { daysOfWeek: [weekdayKeys[day.weekday]!] });
  if (unit.startsWith("månad")) return pattern("absoluteMonthly", interval, { dayOfMonth: day.day });
  if (unit === "år") return pattern("absoluteYearly", interval, { month: day.monthIndex + 1, dayOfMonth: day.day });
  const weekday = weekdayNames.findIndex((names) => names.includes(unit));
  return weekday < 0 ? null : pattern("weekly", interval, { daysOfWeek: [weekdayKeys[weekday]!] });
}

interface PhraseRule {
  regex: RegExp;
  build(match: RegExpExecArray, anchor: PlainDate): RepeatPattern | null;
}

// The phrase rules and the count pattern are made at their first use, not as
// the page loads: Unicode-aware patterns take the engine about a millisecond
// each to build.
let phraseRules: readonly PhraseRule[] | null = null;
let countRange: RegExp | null = null;

/** The phrase rules in their order of precedence. */
function phraseRulesInOrder(): readonly PhraseRule[] {
  return (phraseRules ??= [
    {
      regex: wholeWords(`den ${DAY} (${INTERVAL}) (?:månader|månad)`),
      build: (m) => monthlyOn(m[2]!, m[1]!),
    },
    {
      regex: wholeWords(`(${INTERVAL}) (?:månader|månad) den ${DAY}`),
      build: (m) => monthlyOn(m[1]!, m[2]!),
    },
    {
      regex: wholeWords(`(${INTERVAL}) (${UNIT})`),
      build: (m, anchor) => byUnit(m[1]!, m[2]!, anchor),
    },
    {
      regex: wholeWords(`(varje|varannan|vartannat) ([0-9]{1,2}):[ea]`),
      build: (m) => monthlyOn(m[1]!, m[2]!),
    },
  ]);
}

// Both read only what starts at their lastIndex.
const countRangePattern = () => (countRange ??= new RegExp(`\\s+([0-9]+) g[åa]nger(?!${WORD})`, "iuy"));
const END_RANGE = /\s+(?:till och med|t\.?o\.?m\.?|till|fram till)\s+/iuy;

/** The end of a series written at `at` in `text` (see parseRepeatRange). */
function repeatRangeAt(text: string, at: number, anchor: PlainDate): { range: RepeatRange; length: number } | null {
  const counted = countRangePattern();
  counted.lastIndex = at;
  const count = counted.exec(text);
  if (count) {
    const occurrences = Number(count[1]);
    if (!wholeNumberIn(occurrences, 1, Number.MAX_SAFE_INTEGER)) return null;
    return { range: { type: "numbered", numberOfOccurrences: occurrences }, length: count[0].length };
  }
  END_RANGE.lastIndex = at;
  const prefix = END_RANGE.exec(text);
  if (!prefix) return null;
  // The date must start right after the end word; a date phrase further on
  // (", börja imorgon") is the task's own date, however high its rule ranks.
  const date = datePhraseAt(text, at + prefix[0].length, anchor);
  if (date === null || date.when_type !== "scheduled" || date.when_date === null) return null;
  return { range: { type: "endDate", endDate: date.when_date }, length: date.to - at };
}

/**
 * The end of a series written right after a repeat phrase: " 10 gånger", or
 * " till", " till och med", " t.o.m." or " fram till" followed by a date
 * phrase that starts there. `length` is how much of `text` it takes.
 */
export function parseRepeatRange(text: string, anchor: PlainDate): { range: RepeatRange; length: number } | null {
  return repeatRangeAt(text, 0, anchor);
}

/**
 * The repeat phrase that decides `text`, or null when it holds none. The
 * first rule with an acceptable match wins, its matches tried from left to
 * right; a match that makes no rule, or whose text (range included, in any
 * case) is one of `keepLiteral`, is passed over. Phrases without a weekday or
 * day of their own take it from `anchor`.
 */
export function parseRepeatPhrase(
  text: string,
  anchor: PlainDate,
  keepLiteral: Iterable<string> = [],
): RepeatPhraseMatch | null {
  const literal = new Set([...keepLiteral].map((word) => word.toLowerCase()));
  for (const rule of phraseRulesInOrder()) {
    const regex = new RegExp(rule.regex);
    for (let match = nextWholeWords(regex, text); match !== null; match = nextWholeWords(regex, text)) {
      const built = rule.build(match, anchor);
      if (built === null) continue;
      const from = match.index;
      let to = from + match[0].length;
      // Read in place: the range, and so each match passed over, costs only
      // its own length, not the rest of the text.
      const range = repeatRangeAt(text, to, anchor);
      if (range !== null) to += range.length;
      const matched = text.slice(from, to);
      if (literal.has(matched.toLowerCase())) continue;
      const title = `${text.slice(0, from)} ${text.slice(to)}`.replace(/\s+/g, " ").trim();
      return { title, regel: { pattern: built, range: range?.range ?? { type: "noEnd" } }, matched, from, to };
    }
  }
  return null;
}
