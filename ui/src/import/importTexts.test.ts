import { describe, expect, it } from "vitest";
import { importQuestion, pluralCount, reportSummary } from "./importTexts";
import { commentTimeFromDate, type TodoistImportReport } from "./todoistImport";

describe("pluralCount", () => {
  it.each([
    [0, "0 uppgifter"],
    [1, "1 uppgift"],
    [2, "2 uppgifter"],
  ])("%i", (n, text) => expect(pluralCount(n, "uppgift", "uppgifter")).toBe(text));
});

describe("the question before an import", () => {
  const counts = { uppgifter: 1, rubriker: 0, punkter: 2, kommentarer: 0 };
  it.each([
    ["", 0, "Ersätt innehållet i ”\u2068Namnlöst projekt\u2069”?", "Projektet är tomt idag. \u2068a.csv\u2069 innehåller 1 uppgift, 0 sektioner och 2 checklistepunkter."],
    ["Hem", 1, "Ersätt innehållet i ”\u2068Hem\u2069”?", "Projektets 1 uppgift läggs i papperskorgen. \u2068a.csv\u2069 innehåller 1 uppgift, 0 sektioner och 2 checklistepunkter."],
    ["Hem", 5, "Ersätt innehållet i ”\u2068Hem\u2069”?", "Projektets 5 uppgifter läggs i papperskorgen. \u2068a.csv\u2069 innehåller 1 uppgift, 0 sektioner och 2 checklistepunkter."],
  ])("%j with %i tasks", (name, total, titel, text) => {
    expect(importQuestion(name, total, "a.csv", counts)).toEqual({ titel, text });
  });
});

describe("the report's first paragraph", () => {
  const base: TodoistImportReport = {
    projektnamn: null,
    uppgifter: 0,
    rubriker: 0,
    punkter: 0,
    kommentarer: 0,
    hamtadeBilagor: 0,
    misslyckadeBilagor: 0,
    nyaTaggar: [],
    ersatta: { uppgifter: 0 },
    varningar: [],
  };
  it.each([
    ["an empty export", base, "Importerade 0 uppgifter."],
    [
      "every part",
      { ...base, projektnamn: "Hemma", uppgifter: 1, rubriker: 2, punkter: 1, kommentarer: 3, hamtadeBilagor: 1, ersatta: { uppgifter: 1 } },
      "Importerade 1 uppgift, 2 sektioner, 1 checklistepunkt, 3 kommentarer, 1 bilaga hämtade från Todoist från \u2068Hemma\u2069. 1 uppgift som fanns förut ligger i papperskorgen.",
    ],
  ])("%s", (_name, report, text) => expect(reportSummary(report)).toBe(text));
});

describe("a comment's time", () => {
  it.each([null, "2026-13-01", "2026-02-30", "5 mars"])("%j gives no time", (date) => {
    expect(commentTimeFromDate(date)).toBeNull();
  });

  it("is local midnight of the day, written in UTC without fractions", () => {
    const time = commentTimeFromDate("2026-03-05")!;
    expect(time).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/u);
    const local = new Date(time);
    expect([local.getFullYear(), local.getMonth() + 1, local.getDate(), local.getHours(), local.getMinutes()]).toEqual([
      2026, 3, 5, 0, 0,
    ]);
  });
});
