import { describe, expect, it } from "vitest";
import { collectEntryPhrases, cutSpans, blankSpans, isWordStart, parseEntry, type EntryParse, type MentionSet } from "./parseEntry";

// Monday.
const TODAY = "2026-12-14";

const jobb = { id: "P1", namn: "Jobb", emoji: null, sektioner: [{ id: "H1", namn: "Planering" }] };
const hem = { id: "P2", namn: "Hem och trädgård", emoji: "🏡", sektioner: [] };

interface Case {
  name: string;
  text: string;
  keep?: string[];
  mentions?: MentionSet;
  repeats?: boolean;
  expect: Partial<{
    title: string;
    when_type: EntryParse["when_type"];
    when_date: string | null;
    datum: string | null;
    upprepning: string | null;
    pattern: object;
    range: object;
    taggar: object[];
    projekt: object | null;
  }>;
}

const cases: Case[] = [
  {
    name: "tag and date",
    text: "Ring mamma imorgon #familj",
    mentions: { taggar: ["familj"] },
    expect: {
      taggar: [{ namn: "familj", matched: "#familj", from: 19, to: 26 }],
      datum: "imorgon",
      title: "Ring mamma",
      when_type: "scheduled",
      when_date: "2026-12-15",
    },
  },
  {
    name: "unlisted tag stays in the title",
    text: "Ring mamma imorgon #familj",
    expect: { taggar: [], title: "Ring mamma #familj", when_date: "2026-12-15" },
  },
  {
    name: "section beats its project",
    text: "Möte @Jobb/Planering nästa vecka",
    mentions: { projekt: [jobb] },
    expect: {
      projekt: {
        projektId: "P1",
        projektnamn: "Jobb",
        sektionId: "H1",
        sektionsnamn: "Planering",
        matched: "@Jobb/Planering",
        from: 5,
        to: 20,
      },
      title: "Möte",
      when_type: "scheduled",
      when_date: "2026-12-21",
    },
  },
  { name: "name that only begins a word", text: "@Jobbet", mentions: { projekt: [jobb] }, expect: { projekt: null, title: "@Jobbet" } },
  { name: "tag sign inside a word", text: "a#jobb", mentions: { taggar: ["jobb"] }, expect: { taggar: [], title: "a#jobb" } },
  { name: "project sign inside a word", text: "e-post@Jobb", mentions: { projekt: [jobb] }, expect: { projekt: null } },
  {
    name: "only the leftmost project counts",
    text: "Fixa @Jobb @Hem och trädgård",
    mentions: { projekt: [jobb, hem] },
    expect: { projekt: { projektId: "P1", matched: "@Jobb", from: 5, to: 10 }, title: "Fixa @Hem och trädgård" },
  },
  {
    name: "a kept-literal project gives way to the next",
    text: "Fixa @Jobb @Hem och trädgård",
    keep: ["@jobb"],
    mentions: { projekt: [jobb, hem] },
    expect: { projekt: { projektId: "P2", matched: "@Hem och trädgård", from: 11, to: 28 }, title: "Fixa @Jobb" },
  },
  {
    name: "repeat with a count; its weekday is no date",
    text: "Städa varje fredag 3 gånger",
    expect: {
      upprepning: "varje fredag 3 gånger",
      pattern: { type: "weekly", interval: 1, daysOfWeek: ["friday"] },
      range: { type: "numbered", numberOfOccurrences: 3 },
      datum: null,
      title: "Städa",
      when_type: "scheduled",
      when_date: "2026-12-18",
    },
  },
  {
    name: "repeats off leave the words alone",
    text: "Städa varje fredag 3 gånger",
    repeats: false,
    expect: { upprepning: null, datum: null, title: "Städa varje fredag 3 gånger", when_type: "inbox", when_date: null },
  },
  {
    name: "rule anchored on the date phrase",
    text: "Städa varje vecka nästa fredag",
    expect: {
      datum: "nästa fredag",
      upprepning: "varje vecka",
      pattern: { type: "weekly", interval: 1, daysOfWeek: ["friday"] },
      title: "Städa",
      when_date: "2026-12-18",
    },
  },
  {
    name: "kept literal in another case",
    text: "Läs boken idag",
    keep: ["IDAG"],
    expect: { datum: null, title: "Läs boken idag", when_type: "inbox", when_date: null },
  },
  { name: "phrase alone", text: "imorgon", expect: { title: "", when_type: "scheduled", when_date: "2026-12-15" } },
  {
    name: "plain text",
    text: "  Köp   mjölk \t ",
    expect: { title: "Köp mjölk", when_type: "inbox", when_date: null, datum: null, upprepning: null, taggar: [], projekt: null },
  },
  {
    name: "tag in another case",
    text: "Rapport #JOBB",
    mentions: { taggar: ["Jobb"] },
    expect: { taggar: [{ namn: "Jobb", matched: "#JOBB", from: 8, to: 13 }], title: "Rapport" },
  },
  {
    name: "longest tag name first",
    text: "#hem och #hemma",
    mentions: { taggar: ["hem", "hemma"] },
    expect: {
      taggar: [
        { namn: "hem", from: 0, to: 4 },
        { namn: "hemma", from: 9, to: 15 },
      ],
      title: "och",
    },
  },
  {
    name: "a mention's letters are never a date",
    text: "Läs #idag idag",
    mentions: { taggar: ["idag"] },
    expect: { taggar: [{ namn: "idag", from: 4, to: 9 }], datum: "idag", title: "Läs", when_date: "2026-12-14" },
  },
  {
    name: "project with blanks in its name",
    text: "Kratta @Hem och trädgård",
    mentions: { projekt: [hem] },
    expect: { projekt: { projektId: "P2", sektionId: null, sektionsnamn: null }, title: "Kratta" },
  },
  // A capital dotted İ lower-cases to two characters: the mentions after it
  // keep their places, and names with it are matched as typed.
  {
    name: "İ before a tag",
    text: "Resa İzmir #semester",
    mentions: { taggar: ["semester"] },
    expect: { taggar: [{ namn: "semester", matched: "#semester", from: 11, to: 20 }], title: "Resa İzmir" },
  },
  {
    name: "İ before a section",
    text: "Ring İbrahim @Hem/Kök imorgon",
    mentions: { projekt: [{ id: "P3", namn: "Hem", emoji: null, sektioner: [{ id: "H3", namn: "Kök" }] }] },
    expect: {
      projekt: { projektId: "P3", sektionId: "H3", matched: "@Hem/Kök", from: 13, to: 21 },
      title: "Ring İbrahim",
      when_date: "2026-12-15",
    },
  },
  {
    name: "several İ before a tag and a date",
    text: "İİİ İstanbul #resa imorgon",
    mentions: { taggar: ["resa"] },
    expect: { taggar: [{ namn: "resa", matched: "#resa", from: 13, to: 18 }], title: "İİİ İstanbul", when_date: "2026-12-15" },
  },
  {
    name: "a tag named with İ, typed in either case",
    text: "Boka #İZMIR #izmir",
    mentions: { taggar: ["İzmir"] },
    expect: { taggar: [{ namn: "İzmir", matched: "#İZMIR", from: 5, to: 11 }], title: "Boka #izmir" },
  },
  {
    name: "someday with a repeat keeps its type and no date",
    text: "Rensa förrådet varje månad någon gång",
    expect: { when_type: "someday", when_date: null, upprepning: "varje månad", title: "Rensa förrådet" },
  },
];

describe("parseEntry", () => {
  it.each(cases)("$name", ({ text, keep, mentions, repeats, expect: want }) => {
    const parse = parseEntry(text, TODAY, keep ?? [], mentions, { upprepningar: repeats ?? true });
    const got: Record<string, unknown> = {
      title: parse.title,
      when_type: parse.when_type,
      when_date: parse.when_date,
      datum: parse.datum?.matched ?? null,
      upprepning: parse.upprepning?.matched ?? null,
      pattern: parse.upprepning?.regel.pattern,
      range: parse.upprepning?.regel.range,
      taggar: parse.taggar,
      projekt: parse.projekt,
    };
    for (const [key, value] of Object.entries(want)) {
      if (value !== null && typeof value === "object") expect(got[key], key).toMatchObject(value);
      else expect(got[key], key).toEqual(value);
    }
  });
});

describe("collectEntryPhrases", () => {
  it("gathers every phrase as typed, and with them nothing is read", () => {
    const list = collectEntryPhrases("Ring Imorgon varje dag", TODAY);
    expect(list.sort()).toEqual(["Imorgon", "varje dag"]);
    const parse = parseEntry("Ring Imorgon varje dag", TODAY, list);
    expect([parse.datum, parse.upprepning, parse.when_type, parse.title]).toEqual([null, null, "inbox", "Ring Imorgon varje dag"]);
  });

  it("a repeat phrase kept as words gives no date out of its weekday", () => {
    const parse = parseEntry("Städa varje måndag", TODAY, ["varje måndag"]);
    expect([parse.datum, parse.upprepning, parse.when_type, parse.title]).toEqual([null, null, "inbox", "Städa varje måndag"]);
    expect(parseEntry("Städa varje måndag imorgon", TODAY, ["varje måndag"]).datum?.matched).toBe("imorgon");
  });

  it("also keeps the second of two date phrases once the first is kept", () => {
    const list = collectEntryPhrases("idag eller imorgon #x", TODAY, { taggar: ["x"] });
    expect(list).toEqual(expect.arrayContaining(["idag", "imorgon", "#x"]));
    expect(parseEntry("idag eller imorgon #x", TODAY, list, { taggar: ["x"] }).title).toBe("idag eller imorgon #x");
  });
});

describe("span helpers", () => {
  it.each([
    ["", 0, true],
    ["a b", 2, true],
    ["a\tb", 2, true],
    ["ab", 1, false],
  ] as const)("isWordStart(%j, %i) is %s", (text, at, want) => {
    expect(isWordStart(text, at)).toBe(want);
  });

  it("blanks keep the length, cuts collapse blanks", () => {
    expect(blankSpans("ab #x cd", [{ from: 3, to: 5 }])).toBe("ab    cd");
    expect(cutSpans("a #x b imorgon c", [{ from: 2, to: 4 }, { from: 7, to: 14 }])).toBe("a b c");
  });
});
