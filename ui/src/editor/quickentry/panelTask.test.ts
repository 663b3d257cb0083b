// The quick-entry panel's save on the real store (bridge host, real
// vimra.db), and the values it shows, for today fixed at the store tests'
// date.

import { describe, expect, it } from "vitest";
import { loadTags } from "../../store/reads";
import { heading, project, rows, tag, task, TODAY, useStoreHost } from "../../test/storeRows";
import { applyTitlePhrases } from "../card/titlePhrases";
import { cardMentions } from "../entry/entryTask";
import { readProjectsWithSections } from "../entry/mentions";
import { NO_CHOICES, PanelSaver, panelTask, type PanelChoices } from "./panelTask";

useStoreHost();

const PROJECTS = [{ id: "P1", namn: "Jobb", emoji: "💼", sektioner: [{ id: "H1", namn: "Planering" }] }];

const input = (text: string, choices: PanelChoices = NO_CHOICES, confirmed = { taggar: [] as string[], projekt: [] as typeof PROJECTS }) =>
  panelTask(text, TODAY, [], confirmed, choices, { tags: [{ id: "G1", name: "Hemma", color: null }], projects: PROJECTS });

const tasks = () =>
  rows<{ id: string; title: string; when_type: string; when_date: string | null; project_id: string | null; repeat_rule: string | null }>(
    "SELECT id, title, when_type, when_date, project_id, repeat_rule FROM tasks WHERE deleted_at IS NULL",
  );

describe("what the panel shows", () => {
  it("a chosen when wins over the text; the phrase is still cut from the title", () => {
    const entry = input("Ring mamma imorgon", { ...NO_CHOICES, when: { type: "scheduled", date: TODAY } });
    expect([entry.when, entry.title]).toEqual([{ type: "scheduled", date: TODAY }, "Ring mamma"]);
  });

  it("a repeat chosen with no date anywhere shows the day it is planned on, not the inbox", () => {
    const daily = { pattern: { type: "daily" as const, interval: 1 }, range: { type: "noEnd" as const } };
    expect(input("Städa", { ...NO_CHOICES, repeat: daily }).when).toEqual({ type: "scheduled", date: TODAY });
    expect(input("Städa varje fredag", { ...NO_CHOICES, when: { type: "inbox", date: null } }).when).toEqual({ type: "scheduled", date: "2026-05-15" });
  });

  it("a mentioned tag is the listed one, or a provisional one, and shown once", () => {
    const chosen = { ...NO_CHOICES, tags: [{ id: "G1", name: "Hemma", color: null }] };
    const { tags } = input("Städa #hemma #ny", chosen, { taggar: ["hemma", "Ny"], projekt: [] });
    expect(tags.map((t) => t.id)).toEqual(["G1", "ny:ny"]);
  });

  it("a mentioned section shows with its project's emoji", () => {
    const { project, section } = input("Möte @Jobb/Planering", NO_CHOICES, { taggar: [], projekt: [{ ...PROJECTS[0]!, sektioner: [PROJECTS[0]!.sektioner[0]!] }] });
    expect([project, section]).toEqual([{ id: "P1", name: "Jobb", emoji: "💼" }, { id: "H1", name: "Planering" }]);
  });
});

describe("saving", () => {
  it("'Ring mamma imorgon #x' with x chosen: the title, tomorrow, the new tag", async () => {
    const saver = new PanelSaver();
    expect(await saver.save(input("Ring mamma imorgon #x", NO_CHOICES, { taggar: ["x"], projekt: [] }))).toBe("saved");
    const [saved] = await tasks();
    expect([saved!.title, saved!.when_type, saved!.when_date]).toEqual(["Ring mamma", "scheduled", "2026-05-14"]);
    const linked = await rows<{ name: string }>("SELECT g.name FROM task_tags tt JOIN tags g ON g.id = tt.tag_id WHERE tt.task_id = $1", [saved!.id]);
    expect(linked).toEqual([{ name: "x" }]);
  });

  it("a phrase alone is kept as the title; a repeat with no date starts on its first occurrence", async () => {
    const saver = new PanelSaver();
    await saver.save(input("imorgon"));
    await saver.save(input("Städa varje fredag"));
    const saved = (await tasks()).map((t) => [t.title, t.when_type, t.when_date, t.repeat_rule !== null]);
    expect(saved).toEqual(expect.arrayContaining([["imorgon", "scheduled", "2026-05-14", false], ["Städa", "scheduled", "2026-05-15", true]]));
  });

  it("a double Enter makes one task", async () => {
    const saver = new PanelSaver();
    const both = await Promise.all([saver.save(input("Köp mjölk")), saver.save(input("Köp mjölk"))]);
    expect(both).toEqual(["saved", "ignored"]);
    expect((await tasks()).map((t) => t.title)).toEqual(["Köp mjölk"]);
  });

  it("a retry after a failed step goes on with the task already created", async () => {
    await project("P1", { name: "Jobb" });
    const saver = new PanelSaver();
    const missing = { ...NO_CHOICES, project: { id: "P-borta", name: "Borta", emoji: null, areaId: null } };
    await expect(saver.save(input("Rapport", missing))).rejects.toBeTruthy();
    expect(await tasks()).toHaveLength(1);
    const found = { ...NO_CHOICES, project: { id: "P1", name: "Jobb", emoji: null, areaId: null } };
    expect(await saver.save(input("Rapport", found))).toBe("saved");
    const saved = await tasks();
    expect(saved.map((t) => [t.title, t.project_id, t.when_type])).toEqual([["Rapport", "P1", "anytime"]]);
  });

  it("a retry writes the task as the retry shows it, not what the failed try had written", async () => {
    await project("P1", { name: "Jobb" });
    await tag("G1", { name: "Hemma" });
    const saver = new PanelSaver();
    // The try fails at its last tag, one the main window has deleted since.
    const failing = {
      ...NO_CHOICES,
      project: { id: "P1", name: "Jobb", emoji: null, areaId: null },
      tags: [{ id: "G1", name: "Hemma", color: null }, { id: "G-borta", name: "Borta", color: null }],
    };
    await expect(saver.save(input("Rapport imorgon varje dag", failing))).rejects.toBeTruthy();
    // The retry shows a plain line for the inbox and nothing chosen.
    expect(await saver.save(input("Köp mjölk"))).toBe("saved");
    const saved = await tasks();
    expect(saved.map((t) => [t.title, t.when_type, t.when_date, t.project_id, t.repeat_rule])).toEqual([["Köp mjölk", "inbox", null, null, null]]);
    expect(await rows("SELECT tag_id FROM task_tags")).toEqual([]);
  });

  it("a tag turned on and mentioned is linked once", async () => {
    await tag("G1", { name: "Hemma" });
    const saver = new PanelSaver();
    await saver.save(input("Städa #Hemma", { ...NO_CHOICES, tags: [{ id: "G1", name: "Hemma", color: null }] }, { taggar: ["Hemma"], projekt: [] }));
    expect(await rows("SELECT tag_id FROM task_tags")).toEqual([{ tag_id: "G1" }]);
  });
});

// One line, one task: what the panel saves from a line typed without the
// completion list is what the task card makes of the same title when it closes.
describe("a line typed by hand, in the panel and in the card", () => {
  const stored = async (id: string) => {
    const [row] = await rows<{ title: string; when_type: string; when_date: string | null; project_id: string | null; heading_id: string | null }>(
      "SELECT title, when_type, when_date, project_id, heading_id FROM tasks WHERE id = $1",
      [id],
    );
    const tags = await rows<{ name: string }>("SELECT g.name FROM task_tags tt JOIN tags g ON g.id = tt.tag_id WHERE tt.task_id = $1 ORDER BY g.name", [id]);
    return { ...row!, tags: tags.map((t) => t.name) };
  };

  it.each([
    ["a project", "Packa @Resa", { title: "Packa", project_id: "P9", heading_id: null, tags: [] }],
    ["a section", "Packa @resa/packlista", { title: "Packa", project_id: "P9", heading_id: "H9", tags: [] }],
    ["a tag", "Ring mamma #viktigt", { title: "Ring mamma", project_id: null, tags: ["viktigt"] }],
    ["a tag after İ", "Resa İzmir #viktigt imorgon", { title: "Resa İzmir", when_date: "2026-05-14", tags: ["viktigt"] }],
    ["a section after İ", "Ring İbrahim @Resa/Packlista", { title: "Ring İbrahim", project_id: "P9", heading_id: "H9" }],
    ["an unknown name stays a word", "Köp #okänd @Okänt", { title: "Köp #okänd @Okänt", project_id: null, tags: [] }],
  ])("%s: %s", async (_, line, want) => {
    await project("P9", { name: "Resa" });
    await heading("H9", "P9", { name: "Packlista" });
    await tag("G9", { name: "viktigt" });
    const lists = { tags: await loadTags(), projects: await readProjectsWithSections() };

    expect(await new PanelSaver().save(panelTask(line, TODAY, [], { taggar: [], projekt: [] }, NO_CHOICES, lists))).toBe("saved");
    const [panelId] = (await tasks()).map((t) => t.id);
    await task("C1", { title: line, when_type: "inbox" });
    const reading = { mentions: cardMentions(lists.tags.map((t) => t.name), lists.projects, { taggar: [] }), when: null };
    await applyTitlePhrases("C1", line, [], reading, TODAY);

    const fromPanel = await stored(panelId!);
    expect(fromPanel).toMatchObject(want);
    expect(await stored("C1")).toEqual(fromPanel);
  });
});
