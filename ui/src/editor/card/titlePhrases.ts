// The phrases of a card's title that the main window applies when the card
// closes: the date, repeat, tags and project still typed into the title, less
// the phrases the user kept as plain words. Nothing is applied when the title
// would be left empty.

import type { PlainDate } from "../../store/dates";
import { loadTags } from "../../store/reads";
import { addTaskTagsIn, findOrCreateTag } from "../../store/structure";
import { patchTaskIn, projectFields, repeatFields, whenFields } from "../../store/tasks";
import { write } from "../../store/writes";
import { loadTask } from "../../store/views";
import { readProjectsWithSections } from "../entry/mentions";
import { parseEntry } from "../entry/parseEntry";
import { isPlannerLinked } from "./cardRules";

/** Applies the title's phrases to the task; true when something was applied. */
export async function applyTitlePhrases(taskId: string, title: string, literal: readonly string[], today: PlainDate): Promise<boolean> {
  const task = await loadTask(taskId);
  if (!task) return false;
  const [tags, projects] = await Promise.all([loadTags(), readProjectsWithSections()]);
  const parse = parseEntry(
    title,
    today,
    literal,
    { taggar: tags.map((tag) => tag.name), projekt: projects },
    { upprepningar: !isPlannerLinked(task) },
  );
  const found = parse.datum !== null || parse.upprepning !== null || parse.projekt !== null || parse.taggar.length > 0;
  if (!found || parse.title === "") return false;
  // New tags first: one left over by a failure below takes nothing away. Then
  // the title and what its phrases said change in one write, so the title
  // never loses a phrase whose meaning was not stored.
  const tagIds: string[] = [];
  for (const mention of parse.taggar) tagIds.push(await findOrCreateTag(mention.namn));
  await write(async (batch) => {
    await patchTaskIn(batch, taskId, {
      title: parse.title.trim(),
      ...(parse.datum ? whenFields(parse.when_type, parse.when_date) : {}),
      ...(parse.upprepning ? repeatFields(parse.upprepning.regel) : {}),
      ...(parse.projekt ? projectFields(parse.projekt.projektId, parse.projekt.sektionId) : {}),
    });
    if (tagIds.length > 0) await addTaskTagsIn(batch, taskId, tagIds);
  });
  return true;
}
