// The phrases of a card's title that the main window applies when the card
// closes: the date, repeat, tags and project still typed into the title, less
// the phrases the user kept as plain words. Nothing is applied when the title
// would be left empty.

import type { PlainDate } from "../../store/dates";
import { loadTags } from "../../store/reads";
import { addTaskTag, findOrCreateTag } from "../../store/structure";
import { setTaskProject, setTaskRepeat, setTaskTitle, setTaskWhen } from "../../store/tasks";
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
  await setTaskTitle(taskId, parse.title);
  for (const mention of parse.taggar) await addTaskTag(taskId, await findOrCreateTag(mention.namn));
  if (parse.datum) await setTaskWhen(taskId, parse.when_type, parse.when_date);
  if (parse.upprepning) await setTaskRepeat(taskId, parse.upprepning.regel);
  if (parse.projekt) await setTaskProject(taskId, parse.projekt.projektId, parse.projekt.sektionId);
  return true;
}
