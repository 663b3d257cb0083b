// Dates: the plain-date arithmetic that the task rules, repeat rules and
// filters share, the Swedish word tables for weekdays, months, numbers and
// ordinals, and the texts with which dates and timestamps are shown.
//
// A plain date is the text "YYYY-MM-DD". Arithmetic on plain dates runs on the
// UTC calendar: a date is read as its UTC midnight, days and months are added
// in UTC and the result is written back as a UTC date, so neither the local
// time zone nor a daylight-saving change ever moves a date. Fields out of
// range roll over when read (month 13 is January of the following year).
// Only the local-calendar operations (localDateOf, timestampLabel,
// localDatePlusDays, comingMondayLocal) look at the user's time zone.

export type PlainDate = string;

const DAY_MS = 86_400_000;

/** By weekday number (0 = Sunday): the full name first, then abbreviations. */
export const weekdayNames: readonly (readonly string[])[] = [
  ["söndag", "sön"],
  ["måndag", "mån"],
  ["tisdag", "tis"],
  ["onsdag", "ons"],
  ["torsdag", "tors", "tor"],
  ["fredag", "fre"],
  ["lördag", "lör"],
];

/** By month index (0 = January): the full name first, then abbreviations. */
export const monthNames: readonly (readonly string[])[] = [
  ["januari", "jan"],
  ["februari", "feb"],
  ["mars", "mar"],
  ["april", "apr"],
  ["maj"],
  ["juni", "jun"],
  ["juli", "jul"],
  ["augusti", "aug"],
  ["september", "sep", "sept"],
  ["oktober", "okt"],
  ["november", "nov"],
  ["december", "dec"],
];

export const numberWords: Readonly<Record<string, number>> = {
  en: 1,
  ett: 1,
  två: 2,
  tre: 3,
  fyra: 4,
  fem: 5,
  sex: 6,
  sju: 7,
  åtta: 8,
  nio: 9,
  tio: 10,
};

export const ordinalWords: Readonly<Record<string, number>> = {
  första: 1,
  andra: 2,
  tredje: 3,
  fjärde: 4,
  femte: 5,
  sjätte: 6,
  sjunde: 7,
  åttonde: 8,
  nionde: 9,
  tionde: 10,
  elfte: 11,
  tolfte: 12,
  trettonde: 13,
  fjortonde: 14,
  femtonde: 15,
  sextonde: 16,
  sjuttonde: 17,
  artonde: 18,
  nittonde: 19,
  tjugonde: 20,
  tjugoförsta: 21,
  tjugoandra: 22,
  tjugotredje: 23,
  tjugofjärde: 24,
  tjugofemte: 25,
  tjugosjätte: 26,
  tjugosjunde: 27,
  tjugoåttonde: 28,
  tjugonionde: 29,
  trettionde: 30,
  trettioförsta: 31,
};

/** The month abbreviations dates are shown with. */
export const monthAbbreviations: readonly string[] = [
  "jan",
  "feb",
  "mar",
  "apr",
  "maj",
  "jun",
  "jul",
  "aug",
  "sep",
  "okt",
  "nov",
  "dec",
];

const PLAIN_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

// Date-time texts as this page writes them ("2026-08-13T12:34:56Z") and as
// Planner and To Do hand them over (fractions of a second, an offset, or no
// zone at all, which means UTC there as everywhere in the database).
const TIMESTAMP =
  /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?(Z|[+-]\d{2}:?\d{2})?$/i;

function pad(value: number, width: number): string {
  return String(value).padStart(width, "0");
}

/** The instant of UTC midnight on the given year, month index and day, rolling over. */
function utcDay(year: number, monthIndex: number, day: number): Date {
  const instant = new Date(0);
  instant.setUTCFullYear(year, monthIndex, day);
  return instant;
}

function daysInMonth(year: number, monthIndex: number): number {
  return utcDay(year, monthIndex + 1, 0).getUTCDate();
}

/** The local calendar date of an instant as a plain date. */
function localDateText(instant: Date): PlainDate {
  return `${pad(instant.getFullYear(), 4)}-${pad(instant.getMonth() + 1, 2)}-${pad(instant.getDate(), 2)}`;
}

// ---------------------------------------------------------------------------
// Plain dates on the UTC calendar

/** The instant of the date's UTC midnight (an invalid Date for a text that is no date). */
export function parseIsoDate(date: PlainDate): Date {
  const fields = PLAIN_DATE.exec(date);
  if (!fields) return new Date(NaN);
  return utcDay(Number(fields[1]), Number(fields[2]) - 1, Number(fields[3]));
}

/** The UTC date of an instant as a plain date. */
export function formatIsoDate(instant: Date): PlainDate {
  return `${pad(instant.getUTCFullYear(), 4)}-${pad(instant.getUTCMonth() + 1, 2)}-${pad(instant.getUTCDate(), 2)}`;
}

export function addDays(date: PlainDate, days: number): PlainDate {
  return formatIsoDate(new Date(parseIsoDate(date).getTime() + days * DAY_MS));
}

/** The same day `months` months later; past the end of the target month, its last day. */
export function addMonthsClamped(date: PlainDate, months: number): PlainDate {
  const start = parseIsoDate(date);
  const year = start.getUTCFullYear();
  const monthIndex = start.getUTCMonth() + months;
  const day = Math.min(start.getUTCDate(), daysInMonth(year, monthIndex));
  return formatIsoDate(utcDay(year, monthIndex, day));
}

/** Whole days from a to b (b − a). */
export function daysBetween(a: PlainDate, b: PlainDate): number {
  return Math.round((parseIsoDate(b).getTime() - parseIsoDate(a).getTime()) / DAY_MS);
}

/** The first date strictly after `date` on `weekday`; the same weekday gives a week later. */
export function weekdayAfter(date: PlainDate, weekday: number): PlainDate {
  const current = parseIsoDate(date).getUTCDay();
  return addDays(date, ((weekday - current + 6) % 7) + 1);
}

/** The first Monday strictly after `date`. */
export function mondayAfter(date: PlainDate): PlainDate {
  return weekdayAfter(date, 1);
}

/** The plain date of that day, or null when the month has no such day (day 0 included). */
export function makeDate(year: number, day: number, monthIndex: number): PlainDate | null {
  if (!Number.isInteger(year) || !Number.isInteger(day) || !Number.isInteger(monthIndex)) return null;
  if (monthIndex < 0 || monthIndex > 11 || day < 1 || day > daysInMonth(year, monthIndex)) return null;
  return formatIsoDate(utcDay(year, monthIndex, day));
}

/**
 * That day and month in the year of `date` when it is not before `date`, else
 * in the following year; null as soon as the year tried has no such day.
 */
export function upcomingDayMonth(date: PlainDate, day: number, monthIndex: number): PlainDate | null {
  const year = parseIsoDate(date).getUTCFullYear();
  const thisYear = makeDate(year, day, monthIndex);
  if (thisYear === null) return null;
  if (dayNumber(thisYear) >= dayNumber(date)) return thisYear;
  return makeDate(year + 1, day, monthIndex);
}

/**
 * Of `date` and the same day a year earlier, the one fewer days away from
 * `reference`; a tie, or no such day a year earlier, keeps `date`.
 */
export function nearestYear(date: PlainDate, reference: PlainDate): PlainDate {
  const instant = parseIsoDate(date);
  const earlier = makeDate(instant.getUTCFullYear() - 1, instant.getUTCDate(), instant.getUTCMonth());
  if (earlier === null) return date;
  const fromEarlier = Math.abs(daysBetween(earlier, reference));
  return fromEarlier < Math.abs(daysBetween(date, reference)) ? earlier : date;
}

/** The text when it has the plain-date form with a year of at least 1000; month and day are not checked. */
export function validIsoDate(text: string | null | undefined): PlainDate | null {
  if (typeof text !== "string" || !PLAIN_DATE.test(text) || Number(text.slice(0, 4)) < 1000) return null;
  return text;
}

/** Weekday number of the name or abbreviation, −1 when none. */
export function weekdayIndex(word: string): number {
  const lower = word.toLowerCase();
  return weekdayNames.findIndex((names) => names.includes(lower));
}

/** Month index of the name or abbreviation, −1 when none. */
export function monthIndex(word: string): number {
  const lower = word.toLowerCase();
  return monthNames.findIndex((names) => names.includes(lower));
}

// ---------------------------------------------------------------------------
// Display

/** Whole days since 1970-01-01 on the UTC calendar. */
export function dayNumber(date: PlainDate): number {
  return Math.floor(parseIsoDate(date).getTime() / DAY_MS);
}

/** Whether a is on or before b (a deadline on or before today is overdue). */
export function isOnOrBefore(a: PlainDate, b: PlainDate): boolean {
  return dayNumber(a) <= dayNumber(b);
}

/** "{d} {mån}", followed by the year when it differs from today's: "5 mar", "5 jan 2027". */
export function shortDateLabel(date: PlainDate, today: PlainDate): string {
  const instant = parseIsoDate(date);
  const label = `${instant.getUTCDate()} ${monthAbbreviations[instant.getUTCMonth()]}`;
  const year = instant.getUTCFullYear();
  return year === parseIsoDate(today).getUTCFullYear() ? label : `${label} ${pad(year, 4)}`;
}

/** "idag", "imorgon", "igår", "{N} dagar sedan", a weekday name within the week ahead, else the short date. */
export function relativeDayLabel(date: PlainDate, today: PlainDate): string {
  const d = dayNumber(date) - dayNumber(today);
  if (d === 0) return "idag";
  if (d === 1) return "imorgon";
  if (d === -1) return "igår";
  if (d >= -29 && d <= -2) return `${-d} dagar sedan`;
  if (d >= 2 && d <= 6) return weekdayNames[parseIsoDate(date).getUTCDay()]![0]!;
  return shortDateLabel(date, today);
}

/** The instant a date-time text names, or null when the text is no timestamp. */
export function parseTimestamp(text: string | null | undefined): Date | null {
  const fields = typeof text === "string" ? TIMESTAMP.exec(text) : null;
  if (!fields) return null;
  const field = (index: number): number => Number(fields[index] ?? 0);
  const [year, month, day] = [field(1), field(2), field(3)];
  const [hour, minute, second] = [field(4), field(5), field(6)];
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month - 1)) return null;
  if (hour > 23 || minute > 59 || second > 59) return null;
  const milliseconds = fields[7] ? Math.floor(Number(`0.${fields[7]}`) * 1000) : 0;
  let offsetMinutes = 0;
  const zone = fields[8];
  if (zone && zone.toUpperCase() !== "Z") {
    const digits = zone.replace(":", "");
    offsetMinutes = (zone[0] === "-" ? -1 : 1) * (Number(digits.slice(1, 3)) * 60 + Number(digits.slice(3, 5)));
  }
  const instant = utcDay(year, month - 1, day);
  instant.setUTCHours(hour, minute - offsetMinutes, second, milliseconds);
  return instant;
}

/** The timestamp's local date, or "" when the text is no timestamp. */
export function localDateOf(timestamp: string): PlainDate {
  const instant = parseTimestamp(timestamp);
  return instant ? localDateText(instant) : "";
}

/**
 * "Idag HH:MM", "Igår HH:MM", else the short date and the time, all on the
 * local calendar and clock; "" when the text is no timestamp.
 */
export function timestampLabel(timestamp: string, today: PlainDate): string {
  const instant = parseTimestamp(timestamp);
  if (!instant) return "";
  const date = localDateText(instant);
  const time = `${pad(instant.getHours(), 2)}:${pad(instant.getMinutes(), 2)}`;
  const d = dayNumber(date) - dayNumber(today);
  if (d === 0) return `Idag ${time}`;
  if (d === -1) return `Igår ${time}`;
  return `${shortDateLabel(date, today)} ${time}`;
}

/**
 * The time elapsed since a timestamp: "nyss", "{m} minut(er) sedan",
 * "{h} timme/timmar sedan", "i går", "{n} dagar sedan". Every step rounds
 * halves upwards; a time in the future counts as now. "" when the text is no
 * timestamp.
 */
export function relativeTime(timestamp: string, now: Date = new Date()): string {
  const instant = parseTimestamp(timestamp);
  if (!instant) return "";
  const seconds = Math.max(0, Math.round((now.getTime() - instant.getTime()) / 1000));
  if (seconds < 45) return "nyss";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return minutes === 1 ? "1 minut sedan" : `${minutes} minuter sedan`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return hours === 1 ? "1 timme sedan" : `${hours} timmar sedan`;
  const days = Math.round(hours / 24);
  return days === 1 ? "i går" : `${days} dagar sedan`;
}

// ---------------------------------------------------------------------------
// The local calendar

/** Today's local date plus `days` days on the local calendar. */
export function localDatePlusDays(days: number, now: Date = new Date()): PlainDate {
  // Noon keeps clear of the hours a daylight-saving change skips or repeats.
  return localDateText(new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, 12));
}

/** The local date of the first Monday strictly after today (a Monday gives the next one). */
export function comingMondayLocal(now: Date = new Date()): PlainDate {
  return localDatePlusDays(((1 - now.getDay() + 6) % 7) + 1, now);
}
