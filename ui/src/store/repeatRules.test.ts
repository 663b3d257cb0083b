// Repeat rules: stepping (month ends, leap years, weekday lists, weekdays of a
// month), alignment and first occurrences, the descriptions, phrases read from
// a title, and stored rules that are not what this page writes. Runs once per
// time zone (see vitest.config.ts): none of it may depend on the zone.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { parseDatePhrase } from "./datePhrases";
import {
  advanceOnce,
  alignToPattern,
  checkRepeatRule,
  describeRepeatRule,
  firstOccurrenceFrom,
  followingOccurrence,
  intervalOfWords,
  intervalWord,
  occurrenceAfter,
  parseRepeatPhrase,
  parseRepeatRange,
  parseRepeatRule,
  repeatRuleJson,
  taskRepeatRule,
  weekdayList,
  type RepeatPattern,
  type RepeatRange,
  type RepeatRule,
  type WeekdayKey,
} from "./repeatRules";

const NO_END: RepeatRange = { type: "noEnd" };
const daily = (interval = 1): RepeatPattern => ({ type: "daily", interval });
const weekly = (interval: number, ...daysOfWeek: WeekdayKey[]): RepeatPattern => ({
  type: "weekly",
  interval,
  daysOfWeek,
});
const monthly = (interval: number, dayOfMonth: number): RepeatPattern => ({
  type: "absoluteMonthly",
  interval,
  dayOfMonth,
});
const relative = (interval: number, day: WeekdayKey, index: string): RepeatPattern =>
  ({ type: "relativeMonthly", interval, daysOfWeek: [day], index }) as RepeatPattern;
const yearly = (interval: number, month: number, dayOfMonth: number): RepeatPattern => ({
  type: "absoluteYearly",
  interval,
  month,
  dayOfMonth,
});
const rule = (pattern: RepeatPattern, range: RepeatRange = NO_END): RepeatRule => ({ pattern, range });

describe("advanceOnce", () => {
  it.each([
    ["weekly {sun, wed} from Saturday", weekly(1, "sunday", "wednesday"), "2026-12-12", "2026-12-13"],
    ["weekly {sun, wed} from Wednesday", weekly(1, "sunday", "wednesday"), "2026-12-16", "2026-12-20"],
    ["weekly {sun} from Wednesday", weekly(1, "sunday"), "2026-12-16", "2026-12-20"],
    ["every second Monday from Sunday", weekly(2, "monday"), "2026-12-13", "2026-12-21"],
    ["every second Monday from Wednesday", weekly(2, "monday"), "2026-12-16", "2026-12-28"],
    ["weekly {mon, fri} from Wednesday", weekly(1, "monday", "friday"), "2026-12-16", "2026-12-18"],
    ["weekly {fri, mon} in any order", weekly(1, "friday", "monday"), "2026-12-18", "2026-12-21"],
    ["weekly with no day", weekly(3), "2026-12-16", "2027-01-06"],
    [
      "weekly with unknown keys only",
      { type: "weekly", interval: 1, daysOfWeek: ["fredag"] },
      "2026-12-16",
      "2026-12-23",
    ],
    ["daily", daily(3), "2026-12-30", "2027-01-02"],
    ["monthly on the 31st to February", monthly(1, 31), "2026-01-31", "2026-02-28"],
    ["monthly on the 31st back to March", monthly(1, 31), "2026-02-28", "2026-03-31"],
    ["monthly on the 31st to a leap February", monthly(1, 31), "2028-01-31", "2028-02-29"],
    ["monthly every fourteenth month", monthly(14, 3), "2026-12-16", "2028-02-03"],
    ["yearly 29 February to a common year", yearly(1, 2, 29), "2024-02-29", "2025-02-28"],
    ["yearly 29 February to a leap year", yearly(4, 2, 29), "2024-02-29", "2028-02-29"],
    ["last Friday of the month", relative(1, "friday", "last"), "2026-12-16", "2027-01-29"],
    ["first Monday of the month", relative(1, "monday", "first"), "2026-12-16", "2027-01-04"],
    ["fourth Sunday, every second month", relative(2, "sunday", "fourth"), "2026-11-01", "2027-01-24"],
    ["an unknown index counts as the first", relative(1, "monday", "fifth"), "2026-12-16", "2027-01-04"],
    [
      "several days: the lowest number counts",
      { type: "relativeMonthly", interval: 1, daysOfWeek: ["friday", "tuesday"], index: "second" },
      "2026-12-16",
      "2027-01-12",
    ],
    ["no day counts as Monday", { type: "relativeMonthly", interval: 1, index: "first" }, "2026-12-16", "2027-01-04"],
  ])("%s", (_, pattern, from, expected) => {
    expect(advanceOnce(from, pattern as RepeatPattern)).toBe(expected);
  });

  it("steps a monthly series on the 31st through the short months", () => {
    const dates = ["2026-01-31"];
    for (let i = 0; i < 4; i++) dates.push(advanceOnce(dates[dates.length - 1]!, monthly(1, 31))!);
    expect(dates).toEqual(["2026-01-31", "2026-02-28", "2026-03-31", "2026-04-30", "2026-05-31"]);
  });

  it.each([
    ["an unknown type", { type: "hourly", interval: 1 }, "2026-12-16"],
    ["interval 0", daily(0), "2026-12-16"],
    ["a fractional interval", daily(1.5), "2026-12-16"],
    ["an interval given as text", { type: "daily", interval: "2" }, "2026-12-16"],
    ["a monthly day of 32", monthly(1, 32), "2026-12-16"],
    ["a yearly month of 13", yearly(1, 13, 1), "2026-12-16"],
    ["a step past the year 9999", yearly(10_000, 1, 1), "2026-12-16"],
    ["a huge daily interval", daily(Number.MAX_SAFE_INTEGER), "2026-12-16"],
    ["a start that is no date", daily(1), "2026-02-30"],
  ])("has no step for %s", (_, pattern, from) => {
    expect(advanceOnce(from, pattern as RepeatPattern)).toBeNull();
  });
});

describe("alignToPattern and firstOccurrenceFrom", () => {
  it.each([
    ["daily", daily(2), "2026-12-16", "2026-12-16", "2026-12-16"],
    ["weekly, a day later in the week", weekly(1, "friday"), "2026-12-16", "2026-12-18", "2026-12-18"],
    ["weekly, on the day itself", weekly(1, "wednesday"), "2026-12-16", "2026-12-16", "2026-12-16"],
    ["weekly, the day has passed", weekly(2, "monday"), "2026-12-16", "2026-12-21", "2026-12-21"],
    ["weekly with no day", weekly(1), "2026-12-16", "2026-12-23", "2026-12-23"],
    ["monthly, the day has passed", monthly(2, 3), "2026-12-10", "2026-12-03", "2027-02-03"],
    ["monthly, the day is ahead", monthly(1, 31), "2026-02-10", "2026-02-28", "2026-02-28"],
    ["last Friday, still ahead", relative(1, "friday", "last"), "2026-12-16", "2026-12-25", "2026-12-25"],
    ["first Monday, passed", relative(1, "monday", "first"), "2026-12-16", "2026-12-07", "2027-01-04"],
    ["yearly, passed", yearly(1, 3, 3), "2026-12-16", "2026-03-03", "2027-03-03"],
    ["yearly, today", yearly(1, 12, 16), "2026-12-16", "2026-12-16", "2026-12-16"],
  ])("%s", (_, pattern, date, aligned, first) => {
    expect(alignToPattern(date, pattern)).toBe(aligned);
    expect(firstOccurrenceFrom(rule(pattern), date)).toBe(first);
  });

  it("has no first occurrence for a rule without a step", () => {
    expect(
      firstOccurrenceFrom(rule({ type: "hourly", interval: 1 } as unknown as RepeatPattern), "2026-12-16"),
    ).toBeNull();
  });
});

describe("occurrenceAfter", () => {
  it.each([
    ["the first date after today", rule(daily(3)), "2026-12-01", "2026-12-16", "2026-12-19"],
    ["one step when it already lies ahead", rule(weekly(1, "monday")), "2026-12-16", "2026-12-16", "2026-12-21"],
    ["none 600 days away (500 steps)", rule(daily()), "2025-04-25", "2026-12-16", null],
    ["499 steps are enough", rule(daily()), "2025-08-04", "2026-12-15", "2026-12-16"],
    [
      "none past the end date, even though later than after",
      rule(daily(7), { type: "endDate", endDate: "2026-12-20" }),
      "2026-12-16",
      "2026-12-16",
      null,
    ],
    [
      "on the end date itself",
      rule(daily(4), { type: "endDate", endDate: "2026-12-20" }),
      "2026-12-16",
      "2026-12-16",
      "2026-12-20",
    ],
    [
      "a numbered range is not counted here",
      rule(daily(), { type: "numbered", numberOfOccurrences: 1 }),
      "2026-12-16",
      "2026-12-16",
      "2026-12-17",
    ],
    [
      "none for an end date that is no date",
      rule(daily(), { type: "endDate", endDate: "snart" }),
      "2026-12-16",
      "2026-12-16",
      null,
    ],
    [
      "none for an unknown range",
      rule(daily(), { type: "forever" } as unknown as RepeatRange),
      "2026-12-16",
      "2026-12-16",
      null,
    ],
  ])("%s", (_, r, from, after, expected) => {
    expect(occurrenceAfter(r, from, after)).toBe(expected);
  });
});

describe("followingOccurrence", () => {
  const weeklyMonday = rule(weekly(1, "monday"));
  it.each([
    [
      "from the scheduled date, the deadline moved along",
      weeklyMonday,
      { when_date: "2026-12-07", deadline: "2026-12-09" },
      { anchor: "2026-12-07", when_date: "2026-12-21", deadline: "2026-12-23" },
    ],
    [
      "from the completion day",
      { ...rule(daily(3)), fran: "slutfort" as const },
      { when_date: "2026-12-01", deadline: null },
      { anchor: "2026-12-16", when_date: "2026-12-19", deadline: null },
    ],
    [
      "from today without a scheduled date",
      rule(daily(2)),
      { when_date: null, deadline: "2026-12-16" },
      { anchor: "2026-12-16", when_date: "2026-12-18", deadline: "2026-12-18" },
    ],
  ])("%s", (_, r, task, expected) => {
    expect(followingOccurrence(r, task, "2026-12-16")).toEqual(expected);
  });

  it("is none when the series has ended", () => {
    const ended = rule(daily(), { type: "endDate", endDate: "2026-12-16" });
    expect(followingOccurrence(ended, { when_date: "2026-12-16" }, "2026-12-16")).toBeNull();
  });
});

describe("describeRepeatRule", () => {
  it.each([
    [rule(daily()), "varje dag"],
    [rule(daily(2)), "varannan dag"],
    [rule(daily(3)), "var tredje dag"],
    [rule(daily(31)), "var trettioförsta dag"],
    [rule(daily(32)), "var 32:e dag"],
    [rule(weekly(1, "friday", "monday")), "varje vecka på måndag och fredag"],
    [rule(weekly(2, "monday", "friday")), "varannan vecka på måndag och fredag"],
    [rule(weekly(1, "sunday", "monday", "wednesday")), "varje vecka på måndag, onsdag och söndag"],
    [rule(weekly(1, "friday", "thursday", "wednesday", "tuesday", "monday")), "varje vardag"],
    [rule(weekly(1, "monday")), "varje måndag"],
    [rule(weekly(2, "friday")), "varannan fredag"],
    [rule(weekly(1)), "varje vecka"],
    [rule(monthly(1, 3)), "varje månad den 3"],
    [rule(relative(1, "monday", "first")), "första måndagen varje månad"],
    [rule(relative(2, "friday", "last")), "sista fredagen varannan månad"],
    [rule(yearly(1, 3, 3)), "varje år den 3 mars"],
    [rule(yearly(2, 3, 3)), "vartannat år den 3 mars"],
    [rule(yearly(3, 3, 3)), "vart tredje år den 3 mars"],
    [rule(daily(), { type: "numbered", numberOfOccurrences: 5 }), "varje dag, 5 gånger"],
    [rule(weekly(1, "monday"), { type: "endDate", endDate: "2027-03-01" }), "varje måndag, till 2027-03-01"],
    [rule({ type: "hourly", interval: 1 } as unknown as RepeatPattern), ""],
  ])("%j reads %j", (r, text) => {
    expect(describeRepeatRule(r)).toBe(text);
  });

  it.each([
    [1, false, "varje"],
    [1, true, "varje"],
    [2, false, "varannan"],
    [2, true, "vartannat"],
    [3, true, "vart tredje"],
    [32, true, "vart 32:e"],
  ])("intervalWord(%d, %s) is %j", (n, neuter, words) => {
    expect(intervalWord(n, neuter)).toBe(words);
  });

  it.each([
    [[5], "fredag"],
    [[0, 6], "lördag och söndag"],
    [[5, 1, 3], "måndag, onsdag och fredag"],
  ])("weekdayList(%j) is %j", (days, text) => {
    expect(weekdayList(days)).toBe(text);
  });
});

describe("parseRepeatPhrase", () => {
  const ANCHOR = "2026-12-16"; // a Wednesday
  it.each([
    ["Städa varje dag", daily(1), NO_END, "Städa"],
    ["Möte varannan vecka", weekly(2, "wednesday"), NO_END, "Möte"],
    ["Rapport den 15 varje månad", monthly(1, 15), NO_END, "Rapport"],
    ["Rapport varannan månad den 15:e", monthly(2, 15), NO_END, "Rapport"],
    ["Hyra varje 25:e", monthly(1, 25), NO_END, "Hyra"],
    ["Träna var tredje dag 10 gånger", daily(3), { type: "numbered", numberOfOccurrences: 10 }, "Träna"],
    ["Städa varje vardag", weekly(1, "monday", "tuesday", "wednesday", "thursday", "friday"), NO_END, "Städa"],
    ["Deklarera varje år", yearly(1, 12, 16), NO_END, "Deklarera"],
    ["Gympa varje tor", weekly(1, "thursday"), NO_END, "Gympa"],
    ["Gympa VARJE Måndag kväll", weekly(1, "monday"), NO_END, "Gympa kväll"],
    ["Läsa var 4:e vecka", weekly(4, "wednesday"), NO_END, "Läsa"],
    ["Betala varje månad till 3 mars", monthly(1, 16), { type: "endDate", endDate: "2027-03-03" }, "Betala"],
    ["Betala varje månad t.o.m. imorgon ok", monthly(1, 16), { type: "endDate", endDate: "2026-12-17" }, "Betala ok"],
    ["Vattna varje dag 3 ganger", daily(1), { type: "numbered", numberOfOccurrences: 3 }, "Vattna"],
    ["Vattna varje dag till kl 9", daily(1), NO_END, "Vattna till kl 9"],
    ["Vattna varje dag 0 gånger", daily(1), NO_END, "Vattna 0 gånger"],
    ["den 45 varje månad", monthly(1, 16), NO_END, "den 45"],
  ])("%s", (text, pattern, range, title) => {
    expect(parseRepeatPhrase(text, ANCHOR)).toMatchObject({ title, regel: { pattern, range } });
  });

  it.each([["Hyra varje 32:e"], ["varjedag"], ["Var 0:e dag"], ["Möte varje"], ["xvarje dag"], ["𝒜varje dag"]])("reads no rule from %j", (text) => {
    expect(parseRepeatPhrase(text, ANCHOR)).toBeNull();
  });

  it("gives the phrase's span in UTF-16 code units, its range included", () => {
    const text = "🙂 Träna varje dag 10 gånger nu";
    const match = parseRepeatPhrase(text, ANCHOR)!;
    expect(match).toMatchObject({ matched: "varje dag 10 gånger", from: 9, to: 28, title: "🙂 Träna nu" });
    expect(text.slice(match.from, match.to)).toBe(match.matched);
  });

  it("passes over a phrase kept literally and tries the following match", () => {
    const match = parseRepeatPhrase("Varje dag, sedan varje fredag", ANCHOR, ["varje DAG"]);
    expect(match).toMatchObject({ matched: "varje fredag", regel: { pattern: weekly(1, "friday") } });
  });

  it("prefers an earlier rule to an earlier position", () => {
    expect(parseRepeatPhrase("varje dag, den 3 varje månad", ANCHOR)?.matched).toBe("den 3 varje månad");
  });

  // A title as the entry field reads it: the repeat phrase with today as its
  // anchor, then the task's date from a date phrase outside the repeat phrase
  // (else the rule's first occurrence), then the repeat phrase again with
  // that date as its anchor. The end date must be the date right after the
  // end word, whatever date phrase follows it.
  function enter(text: string, today: string) {
    const first = parseRepeatPhrase(text, today)!;
    const date = parseDatePhrase(text, today, [], first);
    const day = date?.when_date ?? firstOccurrenceFrom(first.regel, today)!;
    return { day, dateMatched: date?.matched ?? null, repeat: parseRepeatPhrase(text, day)! };
  }

  it.each<[string, string, string, RepeatPattern, RepeatRange, string, string | null]>([
    [
      "Städa varje fredag till 31 mars, börja imorgon",
      ANCHOR,
      "2026-12-17",
      weekly(1, "friday"),
      { type: "endDate", endDate: "2027-03-31" },
      "Städa , börja imorgon",
      "imorgon",
    ],
    [
      "Städa varje fredag till 31 mars, börja imorgon",
      "2027-03-31",
      "2027-04-01",
      weekly(1, "friday"),
      { type: "endDate", endDate: "2028-03-31" },
      "Städa , börja imorgon",
      "imorgon",
    ],
    [
      "Träna varje dag till och med nästa fredag, från idag",
      ANCHOR,
      ANCHOR,
      daily(1),
      { type: "endDate", endDate: "2026-12-18" },
      "Träna , från idag",
      "idag",
    ],
    [
      "Möte varannan vecka t.o.m. 3 mars 2027 i morgon",
      ANCHOR,
      "2026-12-17",
      weekly(2, "thursday"),
      { type: "endDate", endDate: "2027-03-03" },
      "Möte i morgon",
      "i morgon",
    ],
    [
      "Hyra den 25 varje månad fram till den tredje juni, först om en vecka",
      ANCHOR,
      "2026-12-23",
      monthly(1, 25),
      { type: "endDate", endDate: "2027-06-03" },
      "Hyra , först om en vecka",
      "om en vecka",
    ],
    [
      "Läsa varje vardag tom om 2 veckor på fredag",
      ANCHOR,
      "2026-12-18",
      weekly(1, "monday", "tuesday", "wednesday", "thursday", "friday"),
      { type: "endDate", endDate: "2027-01-01" },
      "Läsa på fredag",
      "på fredag",
    ],
    [
      "Gympa varje tor till fredag och sedan idag",
      ANCHOR,
      ANCHOR,
      weekly(1, "thursday"),
      { type: "endDate", endDate: "2026-12-18" },
      "Gympa och sedan idag",
      "idag",
    ],
    [
      "Vattna varje dag till 31 april, börja imorgon",
      ANCHOR,
      "2026-12-17",
      daily(1),
      NO_END,
      "Vattna till 31 april, börja imorgon",
      "imorgon",
    ],
    [
      "Betala varje månad till någon gång idag",
      ANCHOR,
      ANCHOR,
      monthly(1, 16),
      NO_END,
      "Betala till någon gång idag",
      "någon gång",
    ],
    [
      "Städa varje fredag till 31 mars",
      ANCHOR,
      "2026-12-18",
      weekly(1, "friday"),
      { type: "endDate", endDate: "2027-03-31" },
      "Städa",
      null,
    ],
  ])("%j (today %s)", (text, today, day, pattern, range, title, dateMatched) => {
    const entered = enter(text, today);
    expect(entered.repeat).toMatchObject({ title, regel: { pattern, range } });
    expect(entered.day).toBe(day);
    expect(entered.dateMatched).toBe(dateMatched);
    expect(text.slice(entered.repeat.from, entered.repeat.to)).toBe(entered.repeat.matched);
  });

  it("reads a title of 150,000 characters whose phrases are all kept as written but the last", () => {
    const kept = "varje dag till fredag ";
    const last = "varannan vecka till 3 mars";
    const body = kept.repeat(Math.floor((150_000 - last.length) / kept.length));
    const title = body.padEnd(150_000 - last.length) + last;
    expect(title).toHaveLength(150_000);
    const match = parseRepeatPhrase(title, ANCHOR, [kept.trim()]);
    expect(match).toMatchObject({
      regel: { pattern: weekly(2, "wednesday"), range: { type: "endDate", endDate: "2027-03-03" } },
      matched: "varannan vecka till 3 mars",
      to: title.length,
    });
  });

  it.each([
    [" 5 gånger", { type: "numbered", numberOfOccurrences: 5 }, 9],
    [" till och med 3 mars", { type: "endDate", endDate: "2027-03-03" }, 20],
    [" fram till fredag!", { type: "endDate", endDate: "2026-12-18" }, 17],
    [" tom fredag", { type: "endDate", endDate: "2026-12-18" }, 11],
    [" till nu fredag", null, 0],
    [" till 31 mars, börja imorgon", { type: "endDate", endDate: "2027-03-31" }, 13],
    [" till fredag och idag", { type: "endDate", endDate: "2026-12-18" }, 12],
    [" till någon gång", null, 0],
    [" 5 gångerna", null, 0],
  ])("parseRepeatRange(%j)", (text, range, length) => {
    expect(parseRepeatRange(text, ANCHOR)).toEqual(range === null ? null : { range, length });
  });

  it.each([
    ["varje", 1],
    ["Varannan", 2],
    ["vartannat", 2],
    ["var tredje", 3],
    ["vart 12:e", 12],
    ["varje 7:a", 7],
    ["var något", 1],
    ["var constructor", 1],
  ])("intervalOfWords(%j) is %d", (words, n) => {
    expect(intervalOfWords(words)).toBe(n);
  });
});

describe("stored rules", () => {
  it.each([
    [null, null],
    ["", null],
    ["{inte json", null],
    ["42", null],
    ["[]", null],
    ["null", null],
    ['{"pattern":7}', { pattern: 7 }],
  ])("parseRepeatRule(%j)", (text, expected) => {
    expect(parseRepeatRule(text)).toEqual(expected);
  });

  it("reads no rule for a task linked to Planner", () => {
    const text = '{"pattern":{"type":"daily","interval":1},"range":{"type":"noEnd"}}';
    expect(taskRepeatRule({ repeat_rule: text, planner_task_id: null })).toEqual(JSON.parse(text));
    expect(taskRepeatRule({ repeat_rule: text, planner_task_id: "p1" })).toBeNull();
  });

  it.each([
    [
      {
        range: { type: "noEnd" },
        fran: "slutfort",
        pattern: { index: "last", daysOfWeek: ["friday"], interval: 1, type: "relativeMonthly" },
      },
      '{"pattern":{"type":"relativeMonthly","interval":1,"daysOfWeek":["friday"],"index":"last"},"range":{"type":"noEnd"},"fran":"slutfort"}',
    ],
    [
      {
        pattern: { dayOfMonth: 3, month: 3, type: "absoluteYearly", interval: 2, daysOfWeek: ["monday"] },
        range: { numberOfOccurrences: 4, type: "numbered" },
      },
      '{"pattern":{"type":"absoluteYearly","interval":2,"month":3,"dayOfMonth":3},"range":{"type":"numbered","numberOfOccurrences":4}}',
    ],
    [
      {
        pattern: { type: "weekly", interval: 1, daysOfWeek: ["monday", "monday", "friday"] },
        range: { type: "endDate", endDate: "2027-01-31" },
        fran: "schemalagt",
      },
      '{"pattern":{"type":"weekly","interval":1,"daysOfWeek":["monday","friday"]},"range":{"type":"endDate","endDate":"2027-01-31"}}',
    ],
    [{ pattern: { type: "absoluteMonthly", interval: 1 }, range: { type: "noEnd" } }, null],
  ])("repeatRuleJson writes the members in their order", (value, json) => {
    expect(repeatRuleJson(value as unknown as RepeatRule)).toBe(json);
  });

  it("round-trips every phrase rule through its JSON", () => {
    const match = parseRepeatPhrase("varannan vecka till 3 mars", "2026-12-16")!;
    expect(parseRepeatRule(repeatRuleJson(match.regel))).toEqual(match.regel);
  });

  it("never throws, never loops and hands out only plain dates, whatever the rule holds", () => {
    const anything = fc.oneof(
      fc.anything(),
      fc.constantFrom("daily", "weekly", "absoluteMonthly", "relativeMonthly", "absoluteYearly"),
      fc.integer({ min: -3, max: 40 }),
      fc.constantFrom(["monday"], ["sunday", "fredag"], "first", "last", "2026-12-31"),
    );
    const storedRule = fc.record(
      {
        pattern: fc.record(
          {
            type: anything,
            interval: anything,
            daysOfWeek: anything,
            dayOfMonth: anything,
            index: anything,
            month: anything,
          },
          { requiredKeys: [] },
        ),
        range: fc.record(
          {
            type: fc.constantFrom("noEnd", "endDate", "numbered", "x"),
            endDate: anything,
            numberOfOccurrences: anything,
          },
          { requiredKeys: [] },
        ),
        fran: anything,
      },
      { requiredKeys: [] },
    );
    const date = fc.constantFrom("2026-12-16", "2024-02-29", "1000-01-01", "9999-12-31", "2026-13-01", "");
    fc.assert(
      fc.property(fc.oneof(storedRule, fc.anything()), date, (value, from) => {
        const stored = parseRepeatRule(JSON.stringify(value) ?? null);
        if (stored === null) return;
        const results = [
          advanceOnce(from, stored.pattern),
          alignToPattern(from, stored.pattern),
          firstOccurrenceFrom(stored, from),
          occurrenceAfter(stored, from, "2026-12-16"),
        ];
        for (const result of results) if (result !== null) expect(result).toMatch(/^\d{4}-\d{2}-\d{2}$/);
        expect(typeof describeRepeatRule(stored)).toBe("string");
        expect(checkRepeatRule(stored) === null).toBe(repeatRuleJson(stored) === null);
      }),
    );
  });
});
