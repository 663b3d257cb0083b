// What the quick-entry panel will save, worked out from the typed line and
// the choices made in the pickers, and the save itself: one task however
// often it is asked for, continued rather than repeated after a failure.

import type { PlainDate } from "../../store/dates";
import { addTaskTag, findOrCreateTag, removeTaskTag } from "../../store/structure";
import { createTask, setTaskProject, setTaskRepeat, setTaskTitle, setTaskWhen } from "../../store/tasks";
import { cardMentions, entryTask, NEW_TASK, NO_CHOICES, type EntryChoices, type EntryLists, type EntryTask } from "../entry/entryTask";
import type { MentionSet } from "../entry/parseEntry";

export type PanelChoices = EntryChoices;
export { NO_CHOICES };

/**
 * The mentions the panel reads in its line: as the task card does, every
 * listed tag and project, typed by hand or chosen, and the tags made in the
 * completion list; so one line makes one task in both.
 */
export function panelMentions(confirmed: MentionSet, lists: EntryLists): MentionSet {
  return cardMentions(
    lists.tags.map((tag) => tag.name),
    lists.projects,
    confirmed,
  );
}

/** What the panel's footer shows and its save writes: a new task from the line and the choices. */
export function panelTask(
  text: string,
  today: PlainDate,
  literal: readonly string[],
  confirmed: MentionSet,
  choices: PanelChoices,
  lists: EntryLists,
): EntryTask {
  return entryTask({ text, today, literal, mentions: panelMentions(confirmed, lists) }, choices, NEW_TASK, lists);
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
  async save(entry: EntryTask): Promise<"saved" | "ignored"> {
    if (this.running) return "ignored";
    this.running = true;
    try {
      const retry = this.createdId !== null;
      const id = this.createdId ?? (await createTask("inbox"));
      this.createdId = id;
      await setTaskTitle(id, entry.title);
      if (entry.when.type !== "inbox" || entry.when.date !== null) await setTaskWhen(id, entry.when.type, entry.when.date);
      else if (retry) await setTaskWhen(id, "inbox");
      if (entry.repeat) await setTaskRepeat(id, entry.repeat);
      else if (retry) await setTaskRepeat(id, null);
      if (entry.project) await setTaskProject(id, entry.project.id, entry.section?.id ?? null);
      else if (retry) await setTaskProject(id, null);
      // Chosen tags by id; named ones by name, created now when no tag has it.
      const named = new Set(entry.fromLine.tags);
      const tagIds: string[] = [];
      for (const tag of entry.tags) tagIds.push(named.has(tag) ? await findOrCreateTag(tag.name) : tag.id);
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
