import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { mentionStartTracker, mentionToken, projectForms, projectOptions, tagOptions } from "./entryField";
import { addTagName, projectForForm } from "./mentions";
import { parseEntry } from "./parseEntry";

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

  it("a term with a blank offers no new tag: the line reads an unlisted tag up to its first blank", () => {
    expect(tagOptions(["viktigt avtal"], "viktigt av").map((o) => o.label)).toEqual(["#viktigt avtal"]);
    expect(tagOptions([], "viktigt avtal")).toEqual([]);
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

/** The field after `line` was typed into it key by key, the caret at its end. */
function typed(line: string): EditorState {
  let state = EditorState.create({ extensions: [mentionStartTracker] });
  for (const key of line) {
    const end = state.doc.length;
    state = state.update({ changes: { from: end, insert: key }, selection: { anchor: end + key.length } }).state;
  }
  return state;
}

describe("Enter stores what the chips show", () => {
  // Enter takes the list's first option while the list is open, else saves
  // the line as the chips read it: the list is open only on a token the line
  // reads as one mention, and its first option is that mention's name.
  const TODAY = "2026-03-10";
  it.each([
    // line, listed tags, the list's first option on Enter (null: closed), the chips' tags and date
    ["#viktigt avtal idag", ["viktigt"], null, ["viktigt"], "2026-03-10"],
    ["#viktigt avtal idag", [], null, [], "2026-03-10"],
    ["#viktigt avtal idag", ["viktigt avtal"], null, ["viktigt avtal"], "2026-03-10"],
    ["möte #viktigt ", ["viktigt"], null, ["viktigt"], null],
    ["möte #vik", ["viktigt"], "#viktigt", [], null],
    ["#viktigt av", ["viktigt", "viktigt avtal"], "#viktigt avtal", ["viktigt"], null],
    ["#nytt", [], "Skapa tagg ”\u2068nytt\u2069”", [], null],
  ])("%j with the tags %j", (line, tags, first, chipTags, date) => {
    const token = mentionToken(typed(line), "#", tags);
    expect(token && tagOptions(tags, token.term)[0]?.label).toBe(first ?? null);
    const parse = parseEntry(line, TODAY, [], { taggar: tags });
    expect({ tags: parse.taggar.map((t) => t.namn), date: parse.when_date }).toEqual({ tags: chipTags, date });
  });

  it.each([
    ["@Jobb/Pl", "@Jobb/Planering"],
    ["@Jobb imorgon", null],
    ["@Jo", "@Jobb"],
  ])("projects: %j", (line, first) => {
    const token = mentionToken(typed(line), "@", projectForms(PROJECTS));
    expect(token && projectOptions(PROJECTS, token.term)[0]?.label).toBe(first ?? null);
  });
});
