// One typed line added both ways on the real store (bridge host, real
// vimra.db): through the task card's close, as the main window applies it,
// and through the quick-entry panel's save. Both must store the same task
// (the one the table gives), and what each footer's chips show before must
// be what is stored after.

import { describe, expect, it } from "vitest";
import { loadTags } from "../../store/reads";
import { createTask, setTaskTitle, setTaskWhen } from "../../store/tasks";
import { loadTask } from "../../store/views";
import { heading, project, rows, tag, TODAY, useStoreHost } from "../../test/storeRows";
import { cardEntry, type CardReading } from "../card/cardRules";
import { applyTitlePhrases } from "../card/titlePhrases";
import { NO_CHOICES, PanelSaver, panelTask } from "../quickentry/panelTask";
import { cardMentions, type EntryTask, type WhenValue } from "./entryTask";
import { projectForForm, readProjectsWithSections } from "./mentions";

useStoreHost();

/** What a line is typed with: phrases kept as words, tags and a project chosen in the completion list, a when chosen in the chip. */
interface Typed {
  literal?: string[];
  tags?: string[];
  form?: string;
  when?: WhenValue;
}

interface Task {
  title: string;
  when_type: string;
  when_date: string | null;
  repeat: string | null;
  project_id: string | null;
  heading_id: string | null;
  tags: string[];
}

const TOMORROW = "2026-05-14";
const MONDAY = "2026-05-18";
const FRIDAY = "2026-05-15";
const NONE = { repeat: null, project_id: null, heading_id: null, tags: [] };

// Today is Wednesday 2026-05-13. The tag Affär, the project Jobb with the section
// Planering and the project Flytten exist.
const LINES: [string, string, Typed, Task][] = [
  ["a date", "Ring mamma imorgon", {}, { ...NONE, title: "Ring mamma", when_type: "scheduled", when_date: TOMORROW }],
  ["a date alone stays the title", "imorgon", {}, { ...NONE, title: "imorgon", when_type: "scheduled", when_date: TOMORROW }],
  ["a kind of when", "Läs boken någon gång", {}, { ...NONE, title: "Läs boken", when_type: "someday", when_date: null }],
  ["a repeat starts on its first day", "Träna varje måndag", {}, { ...NONE, title: "Träna", when_type: "scheduled", when_date: MONDAY, repeat: "weekly monday" }],
  ["a date and a repeat", "Städa varje vecka nästa fredag", {}, { ...NONE, title: "Städa", when_type: "scheduled", when_date: FRIDAY, repeat: "weekly friday" }],
  ["a new tag made in the list", "Köpa mjölk #handla", { tags: ["handla"] }, { ...NONE, title: "Köpa mjölk", when_type: "inbox", when_date: null, tags: ["handla"] }],
  ["an existing tag", "Köpa färg #affär imorgon", { tags: ["Affär"] }, { ...NONE, title: "Köpa färg", when_type: "scheduled", when_date: TOMORROW, tags: ["Affär"] }],
  ["a project", "Packa lådor @Flytten", { form: "Flytten" }, { ...NONE, title: "Packa lådor", when_type: "anytime", when_date: null, project_id: "P2" }],
  [
    "a section, a repeat and a new tag",
    "Möte @Jobb/Planering varje måndag #viktigt",
    { form: "Jobb/Planering", tags: ["viktigt"] },
    { title: "Möte", when_type: "scheduled", when_date: MONDAY, repeat: "weekly monday", project_id: "P1", heading_id: "H1", tags: ["viktigt"] },
  ],
  ["a date kept as a word", "Ring Anna imorgon", { literal: ["imorgon"] }, { ...NONE, title: "Ring Anna imorgon", when_type: "inbox", when_date: null }],
  ["a repeat kept as words, its weekday no date", "Städa varje måndag", { literal: ["varje måndag"] }, { ...NONE, title: "Städa varje måndag", when_type: "inbox", when_date: null }],
  ["a tag kept as a word", "Köpa färg #affär", { tags: ["Affär"], literal: ["#affär"] }, { ...NONE, title: "Köpa färg #affär", when_type: "inbox", when_date: null }],
  [
    "Imorgon chosen with a repeat typed: the chosen day, the typed rule",
    "Träna varje måndag",
    { when: { type: "scheduled", date: TOMORROW } },
    { ...NONE, title: "Träna", when_type: "scheduled", when_date: TOMORROW, repeat: "weekly monday" },
  ],
  [
    "Inkorg chosen with a repeat typed: its first day all the same",
    "Träna varje måndag",
    { when: { type: "inbox", date: null } },
    { ...NONE, title: "Träna", when_type: "scheduled", when_date: MONDAY, repeat: "weekly monday" },
  ],
];

/** A rule as "weekly monday": its kind and days, enough to tell the rules of this table apart. */
function ruleText(rule: string | null | undefined): string | null {
  if (!rule) return null;
  const { pattern } = JSON.parse(rule) as { pattern: { type: string; daysOfWeek?: string[] } };
  return [pattern.type, ...(pattern.daysOfWeek ?? [])].join(" ");
}

async function storedTask(id: string): Promise<Task> {
  const [row] = await rows<Omit<Task, "tags" | "repeat"> & { repeat_rule: string | null }>(
    "SELECT title, when_type, when_date, repeat_rule, project_id, heading_id FROM tasks WHERE id = $1",
    [id],
  );
  const tags = await rows<{ name: string }>("SELECT g.name FROM task_tags tt JOIN tags g ON g.id = tt.tag_id WHERE tt.task_id = $1 ORDER BY g.name", [id]);
  const { repeat_rule, ...rest } = row!;
  return { ...rest, repeat: ruleText(repeat_rule), tags: tags.map((t) => t.name) };
}

/** What a footer's chips show, in the stored task's terms. */
function chips(entry: EntryTask): Omit<Task, "title"> {
  return {
    when_type: entry.when.type,
    when_date: entry.when.date,
    repeat: entry.repeat ? ruleText(JSON.stringify(entry.repeat)) : null,
    project_id: entry.project?.id ?? null,
    heading_id: entry.section?.id ?? null,
    tags: entry.tags.map((t) => t.name).sort(),
  };
}

async function lists() {
  const [tags, projects] = await Promise.all([loadTags(), readProjectsWithSections()]);
  return { tags: tags.map((t) => ({ id: t.id, name: t.name, color: t.color })), projects };
}

/** A new task in Inkorg, its card's title typed and closed, as the main window does it. */
async function byCard(line: string, typed: Typed): Promise<{ id: string; shown: EntryTask }> {
  const known = await lists();
  const id = await createTask("inbox");
  // A chip's choice is written as it is made.
  if (typed.when) await setTaskWhen(id, typed.when.type, typed.when.date);
  const reading: CardReading = {
    mentions: cardMentions(known.tags.map((t) => t.name), known.projects, { taggar: typed.tags ?? [] }),
    when: typed.when ?? null,
  };
  const literal = typed.literal ?? [];
  const shown = cardEntry((await loadTask(id))!, line, literal, reading, TODAY, known);
  await setTaskTitle(id, line);
  await applyTitlePhrases(id, line, literal, reading, TODAY);
  return { id, shown };
}

/** The same line typed into the quick-entry panel and saved. */
async function byPanel(line: string, typed: Typed): Promise<{ id: string; shown: EntryTask }> {
  const known = await lists();
  const confirmed = { taggar: typed.tags ?? [], projekt: typed.form ? projectForForm(known.projects, typed.form) : [] };
  const shown = panelTask(line, TODAY, typed.literal ?? [], confirmed, { ...NO_CHOICES, when: typed.when ?? null }, known);
  const before = new Set((await rows<{ id: string }>("SELECT id FROM tasks")).map((r) => r.id));
  expect(await new PanelSaver().save(shown)).toBe("saved");
  const added = (await rows<{ id: string }>("SELECT id FROM tasks")).filter((r) => !before.has(r.id));
  expect(added).toHaveLength(1);
  return { id: added[0]!.id, shown };
}

// Each way on a store of its own, so that a tag new to one is new to the other too.
const WAYS: [string, typeof byCard][] = [
  ["the card's close", byCard],
  ["the panel's save", byPanel],
];

describe.each(WAYS)("one line added through %s stores the task both ways store, as its chips showed it", (_, add) => {
  it.each(LINES)("%s: %j", async (_, line, typed, expected) => {
    await tag("G1", { name: "Affär" });
    await project("P1", { name: "Jobb" });
    await heading("H1", "P1", { name: "Planering" });
    await project("P2", { name: "Flytten", emoji: "📦", sort_index: "a1" });

    const { id, shown } = await add(line, typed);
    expect(await storedTask(id)).toEqual(expected);
    const { title, ...fields } = expected;
    expect(chips(shown)).toEqual(fields);
    expect(shown.title).toBe(title);
  });
});
