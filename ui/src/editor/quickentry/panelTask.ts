// What the quick-entry panel will save, worked out from the typed line and
// the choices made in the pickers, and the save itself: one task however
// often it is asked for, continued rather than repeated after a failure.

import type { PlainDate } from "../../store/dates";
import { firstOccurrenceFrom, type RepeatRule } from "../../store/repeatRules";
import { addTaskTag, findOrCreateTag, removeTaskTag } from "../../store/structure";
import { createTask, setTaskProject, setTaskRepeat, setTaskTitle, setTaskWhen } from "../../store/tasks";
import { mentionedProject, type EntryParse, type ProjectWithSections, type WhenType } from "../entry/parseEntry";
import type { PickedProject, PickedSection } from "../pickers/ProjectPicker";
import type { PickerTag } from "../pickers/TagPicker";

export interface PanelChoices {
  when: { type: WhenType; date: PlainDate | null } | null;
  project: PickedProject | null;
  section: PickedSection | null;
  repeat: RepeatRule | null;
  tags: PickerTag[];
}

export const NO_CHOICES: PanelChoices = { when: null, project: null, section: null, repeat: null, tags: [] };

export interface PanelValues {
  whenType: WhenType;
  whenDate: PlainDate | null;
  repeat: RepeatRule | null;
  project: { id: string; name: string; emoji: string | null } | null;
  section: PickedSection | null;
  tags: PickerTag[];
}

/** The values the footer shows and the save writes. */
export function panelValues(
  parse: EntryParse,
  choices: PanelChoices,
  allTags: readonly PickerTag[],
  projects: readonly ProjectWithSections[],
): PanelValues {
  const whenType = choices.when ? choices.when.type : parse.when_type;
  const whenDate = choices.when ? choices.when.date : parse.when_date;
  const repeat = choices.repeat ?? parse.upprepning?.regel ?? null;
  let project: PanelValues["project"] = null;
  let section: PickedSection | null = null;
  if (choices.project) {
    project = { id: choices.project.id, name: choices.project.name, emoji: choices.project.emoji };
    section = choices.section;
  } else if (parse.projekt) {
    ({ project, section } = mentionedProject(parse.projekt, projects));
  }
  const tags = [...choices.tags];
  for (const mention of parse.taggar) {
    const key = mention.namn.trim().toLowerCase();
    const known = allTags.find((tag) => tag.name.trim().toLowerCase() === key);
    const tag = known ?? { id: `ny:${mention.namn.toLowerCase()}`, name: mention.namn, color: null };
    if (!tags.some((t) => t.id === tag.id)) tags.push(tag);
  }
  return { whenType, whenDate, repeat, project, section, tags };
}

export interface SaveInput {
  text: string;
  parse: EntryParse;
  values: PanelValues;
  choices: PanelChoices;
  today: PlainDate;
}

/**
 * Saves panel tasks. A request while a save runs is ignored; after a failed
 * save the next request goes on with the task already created, so a retry
 * never makes a second task, and writes every field anew, so that nothing the
 * failed try wrote stays unless the retry still shows it. `forget` starts
 * afresh (after a save, a clear).
 */
export class PanelSaver {
  private running = false;
  private createdId: string | null = null;
  /** The tags linked to the created task by the tries so far. */
  private linked = new Set<string>();

  get busy(): boolean {
    return this.running;
  }

  forget(): void {
    this.createdId = null;
    this.linked.clear();
  }

  /** "saved" after the whole chain, "ignored" while another runs; throws the failing step's error. */
  async save(input: SaveInput): Promise<"saved" | "ignored"> {
    if (this.running) return "ignored";
    this.running = true;
    try {
      const { parse, values, choices, today } = input;
      const retry = this.createdId !== null;
      const id = this.createdId ?? (await createTask("inbox"));
      this.createdId = id;
      await setTaskTitle(id, parse.title !== "" ? parse.title : input.text);
      if (values.whenType !== "inbox" || values.whenDate !== null) {
        await setTaskWhen(id, values.whenType, values.whenDate);
      } else if (values.repeat) {
        await setTaskWhen(id, "scheduled", firstOccurrenceFrom(values.repeat, today));
      } else if (retry) {
        await setTaskWhen(id, "inbox");
      }
      if (values.repeat) await setTaskRepeat(id, values.repeat);
      else if (retry) await setTaskRepeat(id, null);
      if (choices.project) await setTaskProject(id, choices.project.id, choices.section?.id ?? null);
      else if (parse.projekt) await setTaskProject(id, parse.projekt.projektId, parse.projekt.sektionId);
      else if (retry) await setTaskProject(id, null);
      const tagIds = choices.tags.map((tag) => tag.id);
      for (const mention of parse.taggar) tagIds.push(await findOrCreateTag(mention.namn));
      const wanted = new Set(tagIds);
      for (const tagId of [...this.linked]) {
        if (wanted.has(tagId)) continue;
        await removeTaskTag(id, tagId);
        this.linked.delete(tagId);
      }
      for (const tagId of wanted) {
        await addTaskTag(id, tagId);
        this.linked.add(tagId);
      }
      this.forget();
      return "saved";
    } finally {
      this.running = false;
    }
  }
}
