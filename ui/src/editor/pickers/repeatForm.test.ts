import { describe, expect, it } from "vitest";
import { describeRepeatRule, type RepeatRule } from "../../store/repeatRules";
import { clampNumber, COUNT_RANGE, INTERVAL_RANGE, repeatFormFor, repeatPresets, ruleFromForm, DAY_RANGE } from "./repeatForm";

// Monday.
const ANCHOR = "2026-12-14";

describe("repeatPresets", () => {
  it("five rules for a Monday, labelled in words", () => {
    expect(repeatPresets(ANCHOR).map(describeRepeatRule)).toEqual([
      "varje dag",
      "varje måndag",
      "varje vardag",
      "varje månad den 14",
      "varje år den 14 december",
    ]);
  });
});

const roundTrips: [string, RepeatRule][] = [
  ...repeatPresets(ANCHOR).map((rule): [string, RepeatRule] => [describeRepeatRule(rule), rule]),
  [
    "first Friday of every second month, counted from completion, 5 times",
    {
      pattern: { type: "relativeMonthly", interval: 2, daysOfWeek: ["friday"], index: "first" },
      range: { type: "numbered", numberOfOccurrences: 5 },
      fran: "slutfort",
    },
  ],
  [
    "last Sunday until an end date",
    {
      pattern: { type: "relativeMonthly", interval: 1, daysOfWeek: ["sunday"], index: "last" },
      range: { type: "endDate", endDate: "2027-06-30" },
    },
  ],
  ["every third week on Wednesday and Monday", { pattern: { type: "weekly", interval: 3, daysOfWeek: ["wednesday", "monday"] }, range: { type: "noEnd" } }],
  ["every year on 29 February", { pattern: { type: "absoluteYearly", interval: 1, month: 2, dayOfMonth: 29 }, range: { type: "noEnd" } }],
];

describe("opening a rule and saving it unchanged", () => {
  it.each(roundTrips)("%s", (_name, rule) => {
    expect(ruleFromForm(repeatFormFor(rule, ANCHOR))).toEqual(rule);
  });
});

describe("the form", () => {
  it("without a rule: weekly on the anchor's weekday, no end", () => {
    const rule = ruleFromForm(repeatFormFor(null, ANCHOR));
    expect(rule).toEqual({ pattern: { type: "weekly", interval: 1, daysOfWeek: ["monday"] }, range: { type: "noEnd" } });
    expect(describeRepeatRule(rule)).toBe("varje måndag");
  });

  it.each([
    ["every weekday turned off keeps the anchor's", { weekdays: [] }, { pattern: { daysOfWeek: ["monday"] } }],
    ["an end date chosen but empty means no end", { end: "datum", endDate: "" }, { range: { type: "noEnd" } }],
    ["an end date before year 1000 means no end", { end: "datum", endDate: "0999-01-01" }, { range: { type: "noEnd" } }],
    ["an emptied count ends after one", { end: "antal", count: Number.NaN }, { range: { type: "numbered", numberOfOccurrences: 1 } }],
    ["a count above the range is held to 999", { end: "antal", count: 5000 }, { range: { numberOfOccurrences: 999 } }],
    ["an interval of 0 becomes 1", { interval: 0 }, { pattern: { interval: 1 } }],
    ["an interval above 99 becomes 99", { interval: 250 }, { pattern: { interval: 99 } }],
    ["month by weekday takes the first chosen weekday", { unit: "manad", monthMode: "veckodag", weekdays: ["thursday", "friday"], weekIndex: "third" }, { pattern: { type: "relativeMonthly", daysOfWeek: ["thursday"], index: "third" } }],
    ["a day of the month above 31 is held to 31", { unit: "manad", monthMode: "dag", dayOfMonth: 40 }, { pattern: { type: "absoluteMonthly", dayOfMonth: 31 } }],
  ] as const)("%s", (_name, change, want) => {
    const form = { ...repeatFormFor({ pattern: { type: "weekly", interval: 1, daysOfWeek: ["monday"] }, range: { type: "noEnd" }, fran: "slutfort" }, ANCHOR), ...change };
    expect(ruleFromForm(form as never)).toMatchObject(want);
  });

  it("a rule counted from completion keeps it until the scheduled day is chosen", () => {
    const rule: RepeatRule = { pattern: { type: "daily", interval: 1 }, range: { type: "noEnd" }, fran: "slutfort" };
    expect(ruleFromForm(repeatFormFor(rule, ANCHOR)).fran).toBe("slutfort");
    expect(ruleFromForm({ ...repeatFormFor(rule, ANCHOR), fran: "schemalagt" })).not.toHaveProperty("fran");
  });

  it("a monthly rule by weekday opened on a Tuesday anchor keeps its Friday", () => {
    const rule: RepeatRule = { pattern: { type: "relativeMonthly", interval: 1, daysOfWeek: ["friday"], index: "first" }, range: { type: "noEnd" } };
    expect(ruleFromForm(repeatFormFor(rule, "2026-12-15")).pattern.daysOfWeek).toEqual(["friday"]);
  });

  it.each([
    ["", INTERVAL_RANGE, 1],
    ["abc", INTERVAL_RANGE, 1],
    ["-3", DAY_RANGE, 1],
    ["32", DAY_RANGE, 31],
    ["12", COUNT_RANGE, 12],
    ["1000", COUNT_RANGE, 999],
  ] as const)("clampNumber(%j) is %i", (text, range, want) => {
    expect(clampNumber(text, range)).toBe(want);
  });
});
