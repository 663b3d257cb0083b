// Reading date phrases from a title, with today Thursday 2026-08-13 unless a
// case says otherwise. Runs once per time zone (see vitest.config.ts): the
// reading must not depend on it.

import { describe, expect, it } from "vitest";
import { datePhraseAt, hasDayMonthWithoutYear, parseDatePhrase, type TextSpan } from "./datePhrases";

interface Case {
  text: string;
  today?: string;
  keep?: string[];
  avoid?: TextSpan;
  /** The planned date, "anytime", "someday", or null for no phrase. */
  plan: string | null;
  matched?: string;
  title?: string;
}

const CASES: Case[] = [
  { text: "Ring Anna imorgon", plan: "2026-08-14", matched: "imorgon", title: "Ring Anna" },
  { text: "i morron", plan: "2026-08-14" },
  { text: "IMORRN", plan: "2026-08-14", matched: "IMORRN", title: "" },
  { text: "i morgon bitti", plan: "2026-08-14", matched: "i morgon", title: "bitti" },
  { text: "övermorgon", plan: "2026-08-15" },
  { text: "i övermorgon", plan: "2026-08-15", matched: "i övermorgon" },
  { text: "Städa i dag", plan: "2026-08-13", matched: "i dag", title: "Städa" },
  { text: "nästa vecka", plan: "2026-08-17" },
  { text: "nästa vecka", today: "2026-08-17", plan: "2026-08-24" },
  { text: "nästa månad", plan: "2026-09-01" },
  { text: "nästa månad", today: "2026-12-31", plan: "2027-01-01" },
  { text: "om en månad", plan: "2026-09-13" },
  { text: "om tre månader", today: "2026-11-30", plan: "2027-02-28" },
  { text: "om 2 veckor", plan: "2026-08-27" },
  { text: "om 0 dagar", plan: "2026-08-14" },
  { text: "Om Tio Dagar", plan: "2026-08-23" },
  { text: "torsdag", plan: "2026-08-20" },
  { text: "nästa torsdag", plan: "2026-08-20", matched: "nästa torsdag" },
  { text: "nästa fre", plan: "2026-08-14" },
  { text: "fre", plan: "2026-08-14" },
  { text: "Lunch på fredag", plan: "2026-08-14", matched: "på fredag", title: "Lunch" },
  { text: "Tor ringer", plan: "2026-08-20", matched: "Tor", title: "ringer" },
  { text: "3 mars", plan: "2027-03-03" },
  { text: "den 20:e augusti", plan: "2026-08-20", matched: "den 20:e augusti" },
  { text: "13 augusti", plan: "2026-08-13" },
  { text: "den tredje mars 2025", plan: "2025-03-03", matched: "den tredje mars 2025" },
  { text: "åttonde september", plan: "2026-09-08" },
  { text: "3 sept", plan: "2026-09-03" },
  { text: "3 sep", plan: "2026-09-03" },
  { text: "Möte 3 mars 2027 kl 10", plan: "2027-03-03", matched: "3 mars 2027", title: "Möte kl 10" },
  { text: "tjugoförsta maj", plan: "2027-05-21" },
  { text: "den 1:e mars", plan: "2027-03-01" },
  { text: "den 1:a mars", plan: null },
  { text: "29 februari", plan: null },
  { text: "29 februari", today: "2028-01-10", plan: "2028-02-29" },
  { text: "29 februari", today: "2028-03-01", plan: null },
  { text: "31 april", plan: null },
  { text: "31 april eller fredag", plan: "2026-08-14", matched: "fredag", title: "31 april eller" },
  { text: "någon gång imorgon", plan: "someday", matched: "någon gång", title: "imorgon" },
  { text: "läsa någongång", plan: "someday" },
  { text: "när som helst", plan: "anytime" },
  { text: "på fredag, annars idag", plan: "2026-08-13", matched: "idag", title: "på fredag, annars" },
  { text: "idag eller imorgon", keep: ["IDAG"], plan: "2026-08-14", title: "idag eller" },
  { text: "varje fredag, sedan tisdag", avoid: { from: 0, to: 12 }, plan: "2026-08-18", matched: "tisdag" },
  { text: "varje fredag", avoid: { from: 6, to: 7 }, plan: null },
  { text: "om 99999999 dagar, om 2 dagar", plan: "2026-08-15", matched: "om 2 dagar" },
  { text: "3 mars 0999 eller fre", plan: "2026-08-14" },
  { text: "månadsmöte", plan: null },
  { text: "tisdagsmöte", plan: null },
  // Only whole words: a letter (also one outside the basic plane), a digit or
  // an underscore right before a phrase is part of its word; a sign is not.
  { text: "xidag", plan: null },
  { text: "𝒜imorgon", plan: null },
  { text: "3idag _imorgon", plan: null },
  { text: "🎉imorgon", plan: "2026-08-14", matched: "imorgon", title: "🎉" },
  { text: "xidag, idag", plan: "2026-08-13", matched: "idag", title: "xidag," },
  { text: "idagsläget", plan: null },
  { text: "a_idag", plan: null },
  { text: "Ring  Anna \t imorgon   kl 9 ", plan: "2026-08-14", title: "Ring Anna kl 9" },
];

describe("parseDatePhrase", () => {
  it.each(CASES)("$text (today $today)", ({ text, today, keep, avoid, plan, matched, title }) => {
    const result = parseDatePhrase(text, today ?? "2026-08-13", keep, avoid ?? null);
    if (plan === null) {
      expect(result).toBeNull();
      return;
    }
    expect(result).not.toBeNull();
    const { when_type, when_date } = result!;
    expect(when_type === "scheduled" ? when_date : when_type).toBe(plan);
    if (when_type !== "scheduled") expect(when_date).toBeNull();
    if (matched !== undefined) expect(result!.matched).toBe(matched);
    if (title !== undefined) expect(result!.title).toBe(title);
    expect(text.slice(result!.from, result!.to)).toBe(result!.matched);
  });

  it("counts positions in UTF-16 code units", () => {
    expect(parseDatePhrase("🙂 Möte imorgon", "2026-08-13")).toMatchObject({
      from: 8,
      to: 15,
      title: "🙂 Möte",
    });
  });
});

describe("datePhraseAt", () => {
  // The phrase must start exactly at the position; a phrase of a higher rule
  // elsewhere in the text does not outrank it.
  it.each<[string, number, string | null, string?]>([
    ["till 31 mars, börja imorgon", 5, "2027-03-31", "31 mars"],
    ["på fredag, annars idag", 0, "2026-08-14", "på fredag"],
    ["den tredje mars 2025 eller idag", 0, "2025-03-03", "den tredje mars 2025"],
    ["Möte den 3 mars", 5, "2027-03-03", "den 3 mars"],
    ["Möte den 3 mars", 9, "2027-03-03", "3 mars"],
    ["nästa fre idag", 0, "2026-08-14", "nästa fre"],
    ["om 2 veckor", 0, "2026-08-27", "om 2 veckor"],
    ["I Morgon bitti", 0, "2026-08-14", "I Morgon"],
    ["någon gång idag", 0, "someday", "någon gång"],
    ["31 april imorgon", 0, null],
    ["  imorgon", 0, null],
    ["idag", 1, null],
    ["xfredag", 1, null],
    ["𝒜fredag", 2, null],
    ["🎉fredag", 2, "2026-08-14", "fredag"],
    ["fredagsmys", 0, null],
    ["Ring Anna", 0, null],
  ])("%j at %i", (text, at, plan, matched) => {
    const result = datePhraseAt(text, at, "2026-08-13");
    if (plan === null) {
      expect(result).toBeNull();
      return;
    }
    expect(result).toMatchObject({ matched, from: at, to: at + matched!.length });
    expect(result!.when_type === "scheduled" ? result!.when_date : result!.when_type).toBe(plan);
  });
});

describe("hasDayMonthWithoutYear", () => {
  it.each([
    ["3 mars", true],
    ["den 3:e mars", true],
    ["Deklarera tredje MAJ", true],
    ["3 mars 2027", false],
    ["Möte 3 mars 2027 kl 10", false],
    ["3 mars, 4 april 2027", true],
    ["13 marsipan", false],
    ["mars", false],
    ["den 1:a mars", false],
    ["x3 mars", false],
    ["x3 mars, 4 maj", true],
  ])("%j: %s", (text, expected) => {
    expect(hasDayMonthWithoutYear(text)).toBe(expected);
  });
});
