// What a closed card's title still says, applied by the main window: the
// date, repeat, tags and project typed into the title, less the phrases the
// user kept as plain words, read as the card read them (with its mentions and
// the when chosen in its chip), so the task ends up as the card's chips
// showed it. The chips' own choices were written when they were made.

import type { PlainDate } from "../../store/dates";
import { addTaskTagsIn, findOrCreateTag } from "../../store/structure";
import { patchTaskIn, projectFields, repeatFields, whenFields } from "../../store/tasks";
import { write } from "../../store/writes";
import { loadTask } from "../../store/views";
import { cardEntry, type CardReading } from "./cardRules";

/** Applies the title's phrases to the task; true when something was applied. */
export async function applyTitlePhrases(
  taskId: string,
  title: string,
  literal: readonly string[],
  reading: CardReading,
  today: PlainDate,
): Promise<boolean> {
  const task = await loadTask(taskId);
  if (!task) return false;
  const entry = cardEntry(task, title, literal, reading, today, { tags: task.tags, projects: [] });
  const line = entry.fromLine;
  if (!line.title) return false;
  // New tags first: one left over by a failure below takes nothing away. Then
  // the title and what its phrases said change in one write, so the title
  // never loses a phrase whose meaning was not stored.
  const tagIds: string[] = [];
  for (const tag of line.tags) tagIds.push(await findOrCreateTag(tag.name));
  await write(async (batch) => {
    await patchTaskIn(batch, taskId, {
      title: entry.title,
      ...(line.when ? whenFields(entry.when.type, entry.when.date) : {}),
      ...(line.repeat ? repeatFields(entry.repeat) : {}),
      ...(line.project ? projectFields(entry.project?.id ?? null, entry.section?.id ?? null) : {}),
    });
    if (tagIds.length > 0) await addTaskTagsIn(batch, taskId, tagIds);
  });
  return true;
}
