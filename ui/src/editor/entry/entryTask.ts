// What a typed title line stores: the line read once, over the choices made
// in the footer's chips and over what the task already holds. The
// quick-entry panel's save, the task card's close and both footers' chips
// all take their values from here, so a chip shows what is stored and the
// two ways of adding a task store the same task for the same line.
//
// The rules, in short: a when chosen in the chip wins over the line's date;
// otherwise a date phrase, or a repeat phrase's first occurrence, plans the
// task. A repeat chosen in the chip wins over the line's. A project chosen in
// the chip wins over a mention. A repeating task that would be left in the
// inbox is planned on the rule's first occurrence from today, and one with a
// project is "anytime", as the store has it. The title is the line less what
// it says, or the line itself when nothing else is left.
// No store access, no side effects.

import type { PlainDate } from "../../store/dates";
import { firstOccurrenceFrom, type RepeatRule } from "../../store/repeatRules";
import type { PickedProject, PickedSection } from "../pickers/ProjectPicker";
import type { PickerTag } from "../pickers/TagPicker";
import { mentionedProject, parseEntry, type EntryParse, type MentionSet, type ProjectWithSections, type WhenType } from "./parseEntry";

export interface WhenValue {
  type: WhenType;
  date: PlainDate | null;
}

/** The typed line and how to read it. */
export interface EntryLine {
  text: string;
  today: PlainDate;
  /** Phrases and mentions left as words. */
  literal: readonly string[];
  /** The tag names and projects that may be read as mentions. */
  mentions: MentionSet;
  /** Repeat phrases read (default) or left as words (a task that Planner owns). */
  upprepningar?: boolean;
}

/** What the user chose in the chips; each wins over the line. */
export interface EntryChoices {
  when: WhenValue | null;
  repeat: RepeatRule | null;
  project: PickedProject | null;
  section: PickedSection | null;
  tags: PickerTag[];
}

export const NO_CHOICES: EntryChoices = { when: null, repeat: null, project: null, section: null, tags: [] };

export interface ShownProject {
  id: string;
  name: string;
  emoji: string | null;
}

/** What the task holds apart from the line: a new task's is empty and in the inbox. */
export interface EntryBase {
  when: WhenValue;
  repeat: RepeatRule | null;
  project: ShownProject | null;
  section: PickedSection | null;
  tags: PickerTag[];
}

export const NEW_TASK: EntryBase = { when: { type: "inbox", date: null }, repeat: null, project: null, section: null, tags: [] };

/** The lists the chips show names from: the tags (for ids and colours) and the projects (for emoji). */
export interface EntryLists {
  tags: readonly PickerTag[];
  projects: readonly ProjectWithSections[];
}

export interface EntryTask {
  parse: EntryParse;
  title: string;
  when: WhenValue;
  repeat: RepeatRule | null;
  project: ShownProject | null;
  section: PickedSection | null;
  /** Every tag the task will carry: its own, the chosen ones, then those the line names. */
  tags: PickerTag[];
  /**
   * What the line itself sets over the task as it is, for an owner that has
   * written the chips' choices already (the task card): the title, the when,
   * the repeat, the project, and the tags named ("ny:…" ids for names no tag
   * has yet, created when stored).
   */
  fromLine: { title: boolean; when: boolean; repeat: boolean; project: boolean; tags: PickerTag[] };
}

const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** A tag named in the line: the listed one of that name, or a provisional one. */
export function namedTag(name: string, tags: readonly PickerTag[]): PickerTag {
  return tags.find((tag) => sameName(tag.name, name)) ?? { id: `ny:${name.toLowerCase()}`, name, color: null };
}

/** What the line, the choices and the task as it is give the task. */
export function entryTask(line: EntryLine, choices: EntryChoices, base: EntryBase, lists: EntryLists): EntryTask {
  const parse = parseEntry(line.text, line.today, line.literal, line.mentions, { upprepningar: line.upprepningar ?? true });
  const found = parse.datum !== null || parse.upprepning !== null || parse.projekt !== null || parse.taggar.length > 0;
  const title = parse.title !== "" ? parse.title : line.text.trim();

  const repeat = choices.repeat ?? parse.upprepning?.regel ?? base.repeat;
  const repeatFromLine = choices.repeat === null && parse.upprepning !== null;

  let when: WhenValue;
  let whenFromLine = false;
  if (choices.when) {
    when = choices.when;
  } else if (parse.datum || parse.upprepning) {
    when = { type: parse.when_type, date: parse.when_date };
    whenFromLine = true;
  } else {
    when = base.when;
  }
  // A repeat made here is never left in the inbox, where no day ever shows it.
  const newRepeat = repeatFromLine || choices.repeat !== null;
  if (repeat && newRepeat && when.type === "inbox" && when.date === null) {
    when = { type: "scheduled", date: firstOccurrenceFrom(repeat, line.today) ?? line.today };
    whenFromLine ||= repeatFromLine;
  }

  let project = base.project;
  let section = base.section;
  let projectFromLine = false;
  if (choices.project) {
    project = { id: choices.project.id, name: choices.project.name, emoji: choices.project.emoji };
    section = choices.section;
  } else if (parse.projekt) {
    ({ project, section } = mentionedProject(parse.projekt, lists.projects));
    projectFromLine = true;
  }
  // The store's inbox rule: a task in the inbox that gets a project is "anytime".
  if (project && when.type === "inbox") when = { type: "anytime", date: null };

  const tags = [...base.tags];
  for (const tag of choices.tags) if (!tags.some((t) => t.id === tag.id)) tags.push(tag);
  const lineTags: PickerTag[] = [];
  for (const mention of parse.taggar) {
    const tag = namedTag(mention.namn, lists.tags);
    if (tags.some((t) => t.id === tag.id || sameName(t.name, tag.name))) continue;
    tags.push(tag);
    lineTags.push(tag);
  }

  return {
    parse,
    title,
    when,
    repeat,
    project,
    section,
    tags,
    fromLine: { title: found, when: whenFromLine, repeat: repeatFromLine, project: projectFromLine, tags: lineTags },
  };
}

/** The task card's mentions: every tag and project the close reads, with the tags made in the completion list. */
export function cardMentions(tagNames: readonly string[], projects: readonly ProjectWithSections[], confirmed: MentionSet): MentionSet {
  const taggar = [...tagNames];
  for (const name of confirmed.taggar ?? []) if (!taggar.some((t) => sameName(t, name))) taggar.push(name);
  return { taggar, projekt: projects };
}
