// The texts of the import's controls: counts with their words, the question
// before an import and the report's first paragraph. Names from the file and
// of the project stand isolated in them (see isolate).

import { inSentence } from "../data/text/isolate";
import type { TodoistCounts } from "./todoistReader";
import type { TodoistImportReport } from "./todoistImport";

/** "1 uppgift", "0 uppgifter", "3 uppgifter". */
export function pluralCount(n: number, singular: string, plural: string): string {
  return `${n} ${n === 1 ? singular : plural}`;
}

export function importQuestion(projectName: string, taskTotal: number, fileName: string, counts: TodoistCounts) {
  const shown = projectName === "" ? "Namnlöst projekt" : projectName;
  const trashed =
    taskTotal === 0
      ? "Projektet är tomt idag."
      : `Projektets ${taskTotal} ${taskTotal === 1 ? "uppgift läggs" : "uppgifter läggs"} i papperskorgen.`;
  const holds =
    `${inSentence(fileName)} innehåller ${pluralCount(counts.uppgifter, "uppgift", "uppgifter")}, ` +
    `${pluralCount(counts.rubriker, "sektion", "sektioner")} och ` +
    `${pluralCount(counts.punkter, "checklistepunkt", "checklistepunkter")}.`;
  return { titel: `Ersätt innehållet i ”${inSentence(shown)}”?`, text: `${trashed} ${holds}` };
}

export function reportSummary(report: TodoistImportReport): string {
  const parts = [pluralCount(report.uppgifter, "uppgift", "uppgifter")];
  if (report.rubriker > 0) parts.push(pluralCount(report.rubriker, "sektion", "sektioner"));
  if (report.punkter > 0) parts.push(pluralCount(report.punkter, "checklistepunkt", "checklistepunkter"));
  if (report.kommentarer > 0) parts.push(pluralCount(report.kommentarer, "kommentar", "kommentarer"));
  if (report.hamtadeBilagor > 0) {
    parts.push(`${pluralCount(report.hamtadeBilagor, "bilaga", "bilagor")} hämtade från Todoist`);
  }
  let text = `Importerade ${parts.join(", ")}${report.projektnamn ? ` från ${inSentence(report.projektnamn)}` : ""}.`;
  if (report.ersatta.uppgifter > 0) {
    text += ` ${pluralCount(report.ersatta.uppgifter, "uppgift", "uppgifter")} som fanns förut ligger i papperskorgen.`;
  }
  return text;
}

/** The report's line of new tags: "Nya taggar: a, b." */
export function newTagsLine(names: string[]): string {
  return `Nya taggar: ${names.map(inSentence).join(", ")}.`;
}
