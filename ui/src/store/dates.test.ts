// Plain-date arithmetic, the word lookups and every display text. This file
// runs once per time zone (see vitest.config.ts); the local-calendar cases
// list what each zone expects.

import { describe, expect, it } from "vitest";
import {
  addDays,
  addMonthsClamped,
  comingMondayLocal,
  daysBetween,
  formatIsoDate,
  isOnOrBefore,
  localDateOf,
  localDatePlusDays,
  makeDate,
  mondayAfter,
  monthIndex,
  nearestYear,
  parseIsoDate,
  relativeDayLabel,
  relativeTime,
  shortDateLabel,
  timestampLabel,
  upcomingDayMonth,
  validIsoDate,
  weekdayAfter,
  weekdayIndex,
} from "./dates";

const ZONE = process.env.TZ as "Europe/Stockholm" | "Pacific/Auckland";
const TODAY = "2026-08-13"; // a Thursday

it("runs in the time zone it was started for", () => {
  expect(["Europe/Stockholm", "Pacific/Auckland"]).toContain(ZONE);
  expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(ZONE);
});

describe("plain dates on the UTC calendar", () => {
  it.each([
    ["parseIsoDate rolls month 13 over", () => formatIsoDate(parseIsoDate("2026-13-01")), "2027-01-01"],
    ["parseIsoDate rolls day 32 over", () => formatIsoDate(parseIsoDate("2026-01-32")), "2026-02-01"],
    ["addDays across a year", () => addDays("2026-12-31", 1), "2027-01-01"],
    ["addDays back across daylight saving", () => addDays("2026-03-30", -2), "2026-03-28"],
    ["addMonthsClamped to a short February", () => addMonthsClamped("2026-01-31", 1), "2026-02-28"],
    ["addMonthsClamped to a leap day", () => addMonthsClamped("2028-01-31", 1), "2028-02-29"],
    ["addMonthsClamped backwards", () => addMonthsClamped("2026-03-31", -13), "2025-02-28"],
    ["daysBetween", () => daysBetween("2026-03-28", "2026-04-02"), 5],
    ["daysBetween backwards", () => daysBetween("2026-08-13", "2026-08-10"), -3],
    ["weekdayAfter Friday", () => weekdayAfter(TODAY, 5), "2026-08-14"],
    ["weekdayAfter the same weekday", () => weekdayAfter(TODAY, 4), "2026-08-20"],
    ["mondayAfter a Monday", () => mondayAfter("2026-08-17"), "2026-08-24"],
    ["makeDate", () => makeDate(2026, 3, 2), "2026-03-03"],
    ["makeDate 31 April", () => makeDate(2026, 31, 3), null],
    ["makeDate day 0", () => makeDate(2026, 0, 0), null],
    ["makeDate 29 February in a common year", () => makeDate(2026, 29, 1), null],
    ["upcomingDayMonth still ahead", () => upcomingDayMonth(TODAY, 20, 7), "2026-08-20"],
    ["upcomingDayMonth today", () => upcomingDayMonth(TODAY, 13, 7), TODAY],
    ["upcomingDayMonth passed", () => upcomingDayMonth(TODAY, 3, 2), "2027-03-03"],
    ["upcomingDayMonth leap day ahead", () => upcomingDayMonth("2028-01-10", 29, 1), "2028-02-29"],
    ["upcomingDayMonth leap day passed", () => upcomingDayMonth("2028-03-01", 29, 1), null],
    ["nearestYear keeps a close date", () => nearestYear("2026-09-01", TODAY), "2026-09-01"],
    ["nearestYear goes a year back", () => nearestYear("2026-12-24", "2026-01-10"), "2025-12-24"],
    ["nearestYear keeps a tie", () => nearestYear("2024-03-01", "2023-08-31"), "2024-03-01"],
    ["nearestYear keeps 29 February", () => nearestYear("2028-02-29", "2028-12-31"), "2028-02-29"],
    ["validIsoDate", () => validIsoDate("2026-02-31"), "2026-02-31"],
    ["validIsoDate refuses years before 1000", () => validIsoDate("0999-01-01"), null],
    ["validIsoDate refuses timestamps", () => validIsoDate("2026-08-13T10:00:00Z"), null],
    ["weekdayIndex in any case", () => weekdayIndex("TORS"), 4],
    ["weekdayIndex of no weekday", () => weekdayIndex("torsd"), -1],
    ["monthIndex of an abbreviation", () => monthIndex("Sept"), 8],
    ["monthIndex of no month", () => monthIndex("maj."), -1],
    ["isOnOrBefore the same day", () => isOnOrBefore(TODAY, TODAY), true],
    ["isOnOrBefore a later day", () => isOnOrBefore("2026-08-14", TODAY), false],
  ])("%s", (_, run, expected) => {
    expect(run()).toBe(expected);
  });
});

describe("day labels, today Thursday 2026-08-13", () => {
  it.each([
    ["2026-08-13", "idag"],
    ["2026-08-14", "imorgon"],
    ["2026-08-12", "igår"],
    ["2026-08-11", "2 dagar sedan"],
    ["2026-08-10", "3 dagar sedan"],
    ["2026-07-15", "29 dagar sedan"],
    ["2026-07-14", "14 jul"],
    ["2026-08-15", "lördag"],
    ["2026-08-19", "onsdag"],
    ["2026-08-20", "20 aug"],
    ["2027-01-05", "5 jan 2027"],
    ["2025-12-31", "31 dec 2025"],
  ])("%s is %j", (date, label) => {
    expect(relativeDayLabel(date, TODAY)).toBe(label);
  });

  it("shortDateLabel shows the year only when it is not today's", () => {
    expect(shortDateLabel("2026-03-05", TODAY)).toBe("5 mar");
    expect(shortDateLabel("2027-03-05", TODAY)).toBe("5 mar 2027");
  });
});

describe("timestamps on the local calendar", () => {
  // Stockholm is UTC+1 in winter and +2 in summer; Auckland +13 in its summer
  // (our winter) and +12 in its winter.
  it.each([
    {
      at: "2026-08-13T13:30:00Z",
      today: TODAY,
      "Europe/Stockholm": ["2026-08-13", "Idag 15:30"],
      "Pacific/Auckland": ["2026-08-14", "14 aug 01:30"],
    },
    {
      at: "2026-08-12T23:30:00Z",
      today: TODAY,
      "Europe/Stockholm": ["2026-08-13", "Idag 01:30"],
      "Pacific/Auckland": ["2026-08-13", "Idag 11:30"],
    },
    {
      at: "2026-08-12T10:00:00Z",
      today: TODAY,
      "Europe/Stockholm": ["2026-08-12", "Igår 12:00"],
      "Pacific/Auckland": ["2026-08-12", "Igår 22:00"],
    },
    {
      at: "2025-12-31T12:00:00Z",
      today: "2026-01-01",
      "Europe/Stockholm": ["2025-12-31", "Igår 13:00"],
      "Pacific/Auckland": ["2026-01-01", "Idag 01:00"],
    },
    {
      at: "2026-03-01T09:05:59.999Z",
      today: TODAY,
      "Europe/Stockholm": ["2026-03-01", "1 mar 10:05"],
      "Pacific/Auckland": ["2026-03-01", "1 mar 22:05"],
    },
    {
      at: "2026-08-13T08:00:00.1234567+02:00",
      today: TODAY,
      "Europe/Stockholm": ["2026-08-13", "Idag 08:00"],
      "Pacific/Auckland": ["2026-08-13", "Idag 18:00"],
    },
    { at: "2026-08-13", today: TODAY, "Europe/Stockholm": ["", ""], "Pacific/Auckland": ["", ""] },
    { at: "2026-02-30T10:00:00Z", today: TODAY, "Europe/Stockholm": ["", ""], "Pacific/Auckland": ["", ""] },
    { at: "igår", today: TODAY, "Europe/Stockholm": ["", ""], "Pacific/Auckland": ["", ""] },
  ])("$at", (row) => {
    const [date, label] = row[ZONE];
    expect(localDateOf(row.at)).toBe(date);
    expect(timestampLabel(row.at, row.today)).toBe(label);
  });

  it.each([
    // Stockholm Thursday 14:30, Auckland already Friday 00:30
    {
      now: "2026-08-13T12:30:00Z",
      "Europe/Stockholm": ["2026-08-13", "2026-08-14", "2026-08-12", "2026-08-17"],
      "Pacific/Auckland": ["2026-08-14", "2026-08-15", "2026-08-13", "2026-08-17"],
    },
    // Stockholm Sunday, Auckland already Monday
    {
      now: "2026-08-16T12:30:00Z",
      "Europe/Stockholm": ["2026-08-16", "2026-08-17", "2026-08-15", "2026-08-17"],
      "Pacific/Auckland": ["2026-08-17", "2026-08-18", "2026-08-16", "2026-08-24"],
    },
    // Stockholm 23:30 on the evening its clocks go forward
    {
      now: "2026-03-28T22:30:00Z",
      "Europe/Stockholm": ["2026-03-28", "2026-03-29", "2026-03-27", "2026-03-30"],
      "Pacific/Auckland": ["2026-03-29", "2026-03-30", "2026-03-28", "2026-03-30"],
    },
  ])("today, tomorrow, yesterday and the coming Monday at $now", (row) => {
    const now = new Date(row.now);
    const [today, tomorrow, yesterday, monday] = row[ZONE];
    expect(localDatePlusDays(0, now)).toBe(today);
    expect(localDatePlusDays(1, now)).toBe(tomorrow);
    expect(localDatePlusDays(-1, now)).toBe(yesterday);
    expect(comingMondayLocal(now)).toBe(monday);
  });
});

describe("relativeTime", () => {
  const NOW = new Date("2026-08-13T12:00:00Z");
  const ago = (seconds: number) => new Date(NOW.getTime() - seconds * 1000).toISOString();

  it.each([
    [ago(20), "nyss"],
    [ago(44.4), "nyss"],
    [ago(45), "1 minut sedan"],
    [ago(150), "3 minuter sedan"],
    [ago(59 * 60 + 29), "59 minuter sedan"],
    [ago(59 * 60 + 30), "1 timme sedan"],
    [ago(90 * 60), "2 timmar sedan"],
    [ago(23 * 3600 + 29 * 60), "23 timmar sedan"],
    [ago(23 * 3600 + 30 * 60), "i går"],
    [ago(36 * 3600), "2 dagar sedan"],
    [ago(40 * 86400), "40 dagar sedan"],
    [ago(-3600), "nyss"],
    ["2026-08-13T11:00:00Z", "1 timme sedan"],
    ["ingen tid", ""],
  ])("%s is %j", (timestamp, label) => {
    expect(relativeTime(timestamp, NOW)).toBe(label);
  });
});
