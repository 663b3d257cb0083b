import { describe, expect, it } from "vitest";
import { projectOptions, tagOptions } from "./entryField";
import { addTagName, projectForForm } from "./mentions";

const PROJECTS = [
  { id: "P1", namn: "Jobb", emoji: null, sektioner: [{ id: "H1", namn: "Planering" }, { id: "H2", namn: "Möten" }] },
  { id: "P2", namn: "Hem", emoji: "🏡", sektioner: [] },
];

describe("completion options", () => {
  it.each([
    ["", ["#Hemma", "#Jobb", "#hobby"]],
    ["ho", ["#hobby", "Skapa tagg ”\u2068ho\u2069”"]],
    ["HO", ["#hobby", "Skapa tagg ”\u2068HO\u2069”"]],
    ["jobb", ["#Jobb"]],
    ["zz", ["Skapa tagg ”\u2068zz\u2069”"]],
  ])("tags for %j", (term, labels) => {
    expect(tagOptions(["Hemma", "Jobb", "hobby"], term).map((o) => o.label)).toEqual(labels);
  });

  it("a new tag applies the term as typed", () => {
    expect(tagOptions([], "Ny").at(-1)).toEqual({ label: "Skapa tagg ”\u2068Ny\u2069”", namn: "Ny" });
  });

  it.each([
    ["", ["@Jobb", "@Jobb/Planering", "@Jobb/Möten", "@Hem"]],
    ["plan", ["@Jobb/Planering"]],
    ["x", []],
  ])("projects for %j, never one to create", (term, labels) => {
    expect(projectOptions(PROJECTS, term).map((o) => o.label)).toEqual(labels);
  });
});

describe("confirmed mentions", () => {
  it.each([
    ["jobb", [{ id: "P1", sektioner: [] }]],
    [" JOBB/planering ", [{ id: "P1", sektioner: [{ id: "H1", namn: "Planering" }] }]],
    ["Hem", [{ id: "P2", sektioner: [] }]],
    ["Jobb/Okänd", []],
    ["", []],
  ])("the form %j", (form, want) => {
    expect(projectForForm(PROJECTS, form)).toMatchObject(want);
  });

  it("a tag equal to one chosen, ignoring case, is not added twice", () => {
    expect(addTagName(addTagName([], "Hemma"), "hemma")).toEqual(["Hemma"]);
    expect(addTagName(["Hemma"], "Jobb")).toEqual(["Hemma", "Jobb"]);
  });
});
