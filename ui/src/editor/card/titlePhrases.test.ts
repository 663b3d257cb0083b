// The phrases a closed card's title gives its task, on the real store
// (bridge host with a real vimra.db).

import { describe, expect, it } from "vitest";
import { loadTags } from "../../store/reads";
import { heading, project, rows, tag, task, TODAY, useStoreHost } from "../../test/storeRows";
import { cardMentions, type WhenValue } from "../entry/entryTask";
import { readProjectsWithSections } from "../entry/mentions";
import type { CardReading } from "./cardRules";
import { applyTitlePhrases } from "./titlePhrases";

useStoreHost();

interface Stored {
  title: string;
  when_type: string;
  when_date: string | null;
  repeat_rule: string | null;
  project_id: string | null;
  heading_id: string | null;
}

const stored = async (id: string) =>
  (await rows<Stored>("SELECT title, when_type, when_date, repeat_rule, project_id, heading_id FROM tasks WHERE id = $1", [id]))[0]!;
const tagNames = async (id: string) =>
  (await rows<{ name: string }>("SELECT g.name FROM task_tags tt JOIN tags g ON g.id = tt.tag_id WHERE tt.task_id = $1 ORDER BY g.name", [id])).map(
    (r) => r.name,
  );

/** What an open card hands on: every tag and project in the store, the tags made in its list, its chosen when. */
async function reading(made: string[] = [], when: WhenValue | null = null): Promise<CardReading> {
  const [tags, projects] = await Promise.all([loadTags(), readProjectsWithSections()]);
  return { mentions: cardMentions(tags.map((t) => t.name), projects, { taggar: made }), when };
}

const close = async (title: string, literal: string[] = [], made: string[] = [], when: WhenValue | null = null) =>
  applyTitlePhrases("T1", title, literal, await reading(made, when), TODAY);

describe("the phrases applied when a card closes", () => {
  it("a date and a tag mention: the title keeps the text, the task is planned and tagged; an unknown name stays a word", async () => {
    await task("T1", { title: "x", when_type: "inbox" });
    await tag("G1", { name: "Affär" });
    expect(await close("Köp mjölk imorgon #affär #okänd")).toBe(true);
    expect(await stored("T1")).toMatchObject({ title: "Köp mjölk #okänd", when_type: "scheduled", when_date: "2026-05-14" });
    expect(await tagNames("T1")).toEqual(["Affär"]);
  });

  it.each([
    ["a phrase kept as a word", "Ring Anna imorgon", ["imorgon"]],
    ["no phrase at all", "Ring Anna", []],
  ])("%s", async (_, title, literal) => {
    await task("T1", { title, when_type: "anytime" });
    expect(await close(title, literal)).toBe(false);
    expect(await stored("T1")).toMatchObject({ title, when_type: "anytime", when_date: null });
  });

  it("a date phrase alone plans the task and stays its title", async () => {
    await task("T1", { title: "imorgon", when_type: "anytime" });
    expect(await close("imorgon")).toBe(true);
    expect(await stored("T1")).toMatchObject({ title: "imorgon", when_type: "scheduled", when_date: "2026-05-14" });
  });

  it("a repeat phrase alone plans its first occurrence: a task in the inbox is shown on its day", async () => {
    await task("T1", { title: "x", when_type: "inbox" });
    expect(await close("Träna varje måndag")).toBe(true);
    const after = await stored("T1");
    expect(after).toMatchObject({ title: "Träna", when_type: "scheduled", when_date: "2026-05-18" });
    expect(JSON.parse(after.repeat_rule!).pattern).toMatchObject({ type: "weekly", daysOfWeek: ["monday"] });
  });

  it("a when chosen in the chip stays; the repeat phrase still gives the rule", async () => {
    await task("T1", { title: "x", when_type: "scheduled", when_date: "2026-05-14" });
    expect(await close("Träna varje måndag", [], [], { type: "scheduled", date: "2026-05-14" })).toBe(true);
    const after = await stored("T1");
    expect(after).toMatchObject({ title: "Träna", when_type: "scheduled", when_date: "2026-05-14" });
    expect(JSON.parse(after.repeat_rule!).pattern).toMatchObject({ type: "weekly", daysOfWeek: ["monday"] });
  });

  it("a tag made in the completion list is created and linked", async () => {
    await task("T1", { title: "x", when_type: "inbox" });
    expect(await close("Köpa mjölk #handla", [], ["handla"])).toBe(true);
    expect(await stored("T1")).toMatchObject({ title: "Köpa mjölk" });
    expect(await tagNames("T1")).toEqual(["handla"]);
  });

  it("a repeat and a section mention", async () => {
    await project("P1", { name: "Flytten" });
    await heading("H1", "P1", { name: "Packa" });
    await task("T1", { title: "x", when_type: "inbox" });
    expect(await close("Tejpa lådor varje måndag @Flytten/Packa")).toBe(true);
    const after = await stored("T1");
    expect(after).toMatchObject({ title: "Tejpa lådor", project_id: "P1", heading_id: "H1" });
    expect(JSON.parse(after.repeat_rule!).pattern).toMatchObject({ type: "weekly", daysOfWeek: ["monday"] });
  });

  it("a Planner task's repeat phrase stays a word", async () => {
    await task("T1", { title: "x", when_type: "anytime", planner_task_id: "pl-1" });
    expect(await close("Städa varje måndag imorgon")).toBe(true);
    expect(await stored("T1")).toMatchObject({ title: "Städa varje måndag", repeat_rule: null, when_date: "2026-05-14" });
  });

  it("a write that fails takes nothing of the title: its phrases and what they say are stored together or not at all", async () => {
    await task("T1", { title: "Köp mjölk imorgon #affär", when_type: "inbox" });
    await tag("G1", { name: "affär" });
    await rows("CREATE TRIGGER vagra BEFORE UPDATE OF when_date ON tasks BEGIN SELECT RAISE(ABORT, 'disken är full'); END");
    try {
      await expect(close("Köp mjölk imorgon #affär")).rejects.toThrow(/disken är full/);
    } finally {
      await rows("DROP TRIGGER vagra");
    }
    expect(await stored("T1")).toMatchObject({ title: "Köp mjölk imorgon #affär", when_type: "inbox", when_date: null });
    expect(await tagNames("T1")).toEqual([]);
  });

  it("a task that is gone is left alone", async () => {
    expect(await applyTitlePhrases("saknas", "Köp mjölk imorgon", [], await reading(), TODAY)).toBe(false);
  });
});
