// The rewrite of saved queries to the current prefix characters.

import { describe, expect, it } from "vitest";
import { compileFilter, type FilterContext } from "./filterLanguage";
import { migrateFilterPrefixes, type PrefixNames } from "./filterPrefixes";

const NAMES: PrefixNames = {
  projekt: ["Hem", "Bygg", ""],
  områden: ["Jobb", "Fritid"],
  taggar: ["brådskande", "Bygg & Riv", "Hem"],
};

describe("migrateFilterPrefixes", () => {
  it.each([
    ["#Hem & @brådskande", "@Hem & #brådskande"],
    ["##Jobb", "@@Jobb"],
    ["## jobb |#hem", "@@ jobb |@hem"],
    ["#Okänd", "#Okänd"],
    ["##Okänd", "##Okänd"],
    ["##Hem", "##Hem"],
    ["x#Hem", "x#Hem"],
    ["#Bygg/Tak", "@Bygg/Tak"],
    ["#Okänd/Tak", "#Okänd/Tak"],
    ["#/Hem", "#/Hem"],
    ["@Bygg \\& Riv & idag", "#Bygg \\& Riv & idag"],
    ["\\#Hem", "\\#Hem"],
    ["!(#Hem)|!@brådskande", "!(@Hem)|!#brådskande"],
    ["  #Hem  ", "  @Hem  "],
    ["@Hem", "#Hem"],
    ["@", "@"],
    ["#", "#"],
    ["# & idag", "# & idag"],
    ["sök: #Hem", "sök: #Hem"],
    ["", ""],
  ])("%j becomes %j", (query, rewritten) => {
    expect(migrateFilterPrefixes(query, NAMES)).toBe(rewritten);
  });

  it("gives a query that the current language reads as the earlier one meant", () => {
    const context: FilterContext = {
      idag: "2026-08-13",
      projekt: [{ id: "p-hem", name: "Hem", area_id: null }],
      områden: [{ id: "a-jobb", name: "Jobb" }],
      rubriker: [],
      taggar: [{ id: "g-brad", name: "brådskande" }],
      mig: null,
    };
    const names = { projekt: ["Hem"], områden: ["Jobb"], taggar: ["brådskande"] };
    const rewritten = migrateFilterPrefixes("#Hem | ##Jobb | @brådskande", names);
    expect(compileFilter(rewritten, context).params).toEqual(["p-hem", "a-jobb", "g-brad"]);
  });
});
