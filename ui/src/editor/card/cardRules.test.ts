import { describe, expect, it } from "vitest";
import type { WhenValue } from "../entry/entryTask";
import { collectEntryPhrases, type MentionSet, type ProjectWithSections } from "../entry/parseEntry";
import { cardEntry, isLaunchable, isWebAddress, withLiteral, type CardTask } from "./cardRules";

const TODAY = "2026-05-13"; // a Wednesday

const TASK: CardTask = {
  id: "T1",
  title: "",
  notes: "",
  completed_at: null,
  planner_task_id: null,
  when_type: "anytime",
  when_date: null,
  deadline: null,
  repeat_rule: null,
  project_id: "P1",
  project_name: "Hemma",
  project_emoji: null,
  heading_id: "H1",
  heading_name: "Kök",
  tags: [{ id: "G1", name: "hem", color: null }],
  source_type: null,
  source_label: null,
  source_url: null,
};

const PROJECTS: ProjectWithSections[] = [
  { id: "P1", namn: "Hemma", emoji: null, sektioner: [{ id: "H1", namn: "Kök" }] },
  { id: "P2", namn: "Flytten", emoji: "📦", sektioner: [{ id: "H2", namn: "Packa" }] },
];
const TAGS = [
  { id: "G1", name: "hem", color: null },
  { id: "G2", name: "Jobb", color: "blå" },
];
const MENTIONS: MentionSet = { taggar: ["hem", "Jobb", "Ny"], projekt: PROJECTS };

const pendingFor = (title: string, task: CardTask = TASK, literal: string[] = [], when: WhenValue | null = null) => {
  const entry = cardEntry(task, title, literal, { mentions: MENTIONS, when }, TODAY, { tags: TAGS, projects: PROJECTS });
  return { whenType: entry.when.type, whenDate: entry.when.date, repeat: entry.repeat, project: entry.project, section: entry.section, tags: entry.fromLine.tags };
};

describe("what the chips show for a typed title", () => {
  it.each([
    ["no phrase keeps the task's plan", "Städa", [], null, ["anytime", null]],
    ["a date phrase", "Städa imorgon", [], null, ["scheduled", "2026-05-14"]],
    ["a repeat phrase plans its first day", "Städa varje fredag", [], null, ["scheduled", "2026-05-15"]],
    ["a kept date phrase is a word", "Städa imorgon", ["imorgon"], null, ["anytime", null]],
    ["a when chosen in the chip wins over a repeat phrase's first day", "Städa varje fredag", [], { type: "scheduled", date: "2026-05-14" }, ["scheduled", "2026-05-14"]],
    ["Inkorg chosen with a repeat phrase: its first day, never the inbox", "Städa varje fredag", [], { type: "inbox", date: null }, ["scheduled", "2026-05-15"]],
  ] as const)("%s", (_, title, literal, when, shown) => {
    const pending = pendingFor(title, TASK, [...literal], when);
    expect([pending.whenType, pending.whenDate]).toEqual(shown);
  });

  it("the repeat shown is the phrase's, else the task's, and never one for a Planner task", () => {
    const daily = JSON.stringify({ pattern: { type: "daily", interval: 1 }, range: { type: "noEnd" } });
    expect(pendingFor("Städa varje fredag").repeat?.pattern.type).toBe("weekly");
    expect(pendingFor("Städa", { ...TASK, repeat_rule: daily }).repeat?.pattern.type).toBe("daily");
    expect(pendingFor("Städa varje fredag", TASK, [], { type: "scheduled", date: "2026-05-14" }).repeat?.pattern.type).toBe("weekly");
    const planner = { ...TASK, planner_task_id: "pl-1", repeat_rule: daily };
    expect(pendingFor("Städa varje fredag", planner)).toMatchObject({ repeat: null, whenType: "anytime" });
  });

  it.each([
    ["the task's project and section", "Städa", { id: "P1", name: "Hemma", emoji: null }, { id: "H1", name: "Kök" }],
    ["a mentioned project with its emoji and no section", "Packa @Flytten", { id: "P2", name: "Flytten", emoji: "📦" }, null],
    ["a mentioned section", "Tejp @Flytten/Packa", { id: "P2", name: "Flytten", emoji: "📦" }, { id: "H2", name: "Packa" }],
  ])("project: %s", (_, title, project, section) => {
    const pending = pendingFor(title);
    expect([pending.project, pending.section]).toEqual([project, section]);
  });

  it("a task without a project shows none, and no section even with a stale heading", () => {
    const loose = { ...TASK, project_id: null, project_name: null, heading_id: "H1" };
    expect([pendingFor("Städa", loose).project, pendingFor("Städa", loose).section]).toEqual([null, null]);
  });

  it.each([
    ["a tag the task carries is left out", "Städa #hem", []],
    ["an existing tag matched without regard to case", "Städa #jobb", [{ id: "G2", name: "Jobb", color: "blå" }]],
    ["a name no tag has is provisional", "Städa #Ny", [{ id: "ny:ny", name: "Ny", color: null }]],
    ["one tag named twice shows once", "Städa #Jobb och #jobb", [{ id: "G2", name: "Jobb", color: "blå" }]],
  ])("tags: %s", (_, title, tags) => {
    expect(pendingFor(title).tags).toEqual(tags);
  });

  it("a stored title's phrases are words from the start", () => {
    const literal = collectEntryPhrases("Ring Anna imorgon", TODAY);
    expect(pendingFor("Ring Anna imorgon", TASK, literal)).toMatchObject({ whenType: "anytime", whenDate: null });
    expect(pendingFor("Ring Anna imorgon idag", TASK, literal)).toMatchObject({ whenType: "scheduled", whenDate: TODAY });
  });
});

describe("the kept list", () => {
  it.each([
    [["a"], "b", ["a", "b"]],
    [["a"], "a", ["a"]],
    [["a"], undefined, ["a"]],
    [[], "", []],
  ] as const)("%j with %j is %j", (list, matched, want) => {
    expect(withLiteral([...list], matched)).toEqual(want);
  });
});

describe("what the card opens", () => {
  it.each([
    ["https://contoso.sharepoint.com/a.pdf", true],
    ["http://example.se/", true],
    ["HTTPS://EXAMPLE.SE", true],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["mailto:anna@example.com", false],
    ["ftp://example.se/a", false],
    ["smb://server/share", false],
    ["not an address", false],
    ["", false],
    [null, false],
  ])("web address %j: %s", (address, open) => {
    expect(isWebAddress(address)).toBe(open);
  });

  it.each([
    ["kvitto.pdf", null, false],
    ["bild.PNG", "image/png", false],
    ["anteckning.txt", "text/plain", false],
    ["utan-ändelse", null, false],
    ["start.desktop", null, true],
    ["installera.sh", null, true],
    ["INSTALLERA.SH", null, true],
    ["dold.sh.", null, true],
    ["setup.exe", null, true],
    ["verktyg.AppImage", null, true],
    ["skript.py", null, true],
    ["paket.deb", null, true],
    ["genväg.lnk", null, true],
    ["program", "application/x-executable", true],
    ["start", "application/x-desktop", true],
    ["skript", "application/x-shellscript; charset=utf-8", true],
  ])("%j (%j) is refused: %s", (name, type, refused) => {
    expect(isLaunchable(name, type)).toBe(refused);
  });
});
