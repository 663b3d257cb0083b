// Replacing a project's content with a Todoist export: the former tasks and
// headings go to the trash (restorable), then the project's notes, headings,
// tasks with their notes, comments, dates, repeats, deadlines, tags and
// checklists are written through the store, one operation at a time, and
// the files the comments name are fetched from Todoist. What the store cannot
// hold is left out with a warning in the report.

import { inSentence } from "../data/text/isolate";
import { todayLocal, nowIso } from "../store/db";
import { withAttachmentFiles } from "../store/purge";
import { loadProject } from "../store/reads";
import {
  addTaskTag,
  clearProjectContents,
  createChecklistItem,
  createHeading,
  findOrCreateTag,
  newId,
  renameProject,
  setHeadingCollapsed,
  setHeadingNotes,
  setProjectNotes,
  splitEmoji,
} from "../store/structure";
import { createTask, setTaskDeadline, setTaskNotes, setTaskRepeat, setTaskTitle, setTaskWhen } from "../store/tasks";
import {
  importComment,
  insertStoredAttachment,
  saveAttachmentUrl,
  tagExists,
  type StoredAttachment,
} from "../store/todoistImport";
import {
  countTodoistExport,
  parseTodoistDate,
  parseTodoistExport,
  projectNameFromFile,
  type TodoistExport,
  type TodoistNote,
  type TodoistTask,
} from "./todoistReader";

export interface TodoistImportReport {
  projektnamn: string | null;
  uppgifter: number;
  rubriker: number;
  punkter: number;
  kommentarer: number;
  hamtadeBilagor: number;
  misslyckadeBilagor: number;
  nyaTaggar: string[];
  ersatta: { uppgifter: number };
  varningar: string[];
}

interface TodoistImportRun {
  idag: string;
  token: string | null;
  rapport: TodoistImportReport;
  failed: Set<string>;
}

export interface TodoistImportOptions {
  idag?: string;
  token?: string | null;
}

const failureText = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === "string" ? error : String(error);

function addWarningOnce(run: TodoistImportRun, text: string): void {
  if (!run.rapport.varningar.includes(text)) run.rapport.varningar.push(text);
}

/** A comment as Markdown: date and sub-item line, text, links to the files that stayed at Todoist. */
export function formatTodoistNote(note: TodoistNote, failed: ReadonlySet<string>, showDate: boolean): string {
  const links = note.bilagor.filter((file) => failed.has(file.url));
  if (note.text === "" && links.length === 0) return "";
  const head = [
    showDate && note.datum ? `**${note.datum}**` : "",
    note.omDelpost ? `*om ${note.omDelpost}*` : "",
  ].filter(Boolean);
  const pieces = [head.join(" · "), note.text, ...links.map((file) => `[${file.filnamn}](${file.url})`)];
  return pieces.filter((piece) => piece !== "").join("\n\n");
}

export function projectNotesFromExport(exported: TodoistExport, failed: ReadonlySet<string>): string {
  const blocks = exported.kommentarer.map((note) => formatTodoistNote(note, failed, true)).filter(Boolean);
  const comments = blocks.length > 0 ? ["## Kommentarer från Todoist", ...blocks].join("\n\n") : "";
  return [exported.beskrivning, comments].filter(Boolean).join("\n\n");
}

/** Local midnight of the day as a UTC timestamp, or null when the date makes no time. */
export function commentTimeFromDate(date: string | null): string | null {
  if (date === null) return null;
  const match = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/u.exec(date);
  if (match === null) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const local = new Date(year, month - 1, day);
  if (local.getFullYear() !== year || local.getMonth() !== month - 1 || local.getDate() !== day) return null;
  return local.toISOString().replace(/\.\d{3}Z$/u, "Z");
}

async function fetchFile(
  run: TodoistImportRun,
  url: string,
  filnamn: string,
  owner: string,
): Promise<StoredAttachment | null> {
  try {
    const stored = await saveAttachmentUrl(url, filnamn, run.token);
    run.rapport.hamtadeBilagor++;
    return stored;
  } catch (error) {
    run.rapport.misslyckadeBilagor++;
    run.failed.add(url);
    run.rapport.varningar.push(`${owner}: bilagan ${inSentence(filnamn)} kunde inte hämtas. ${failureText(error)}`);
    return null;
  }
}

async function importProjectNotes(projectId: string, exported: TodoistExport, run: TodoistImportRun): Promise<void> {
  const project = await loadProject(projectId);
  if (project === null) throw new Error("Projektet finns inte");
  if (run.rapport.projektnamn !== null && project.name.trim() === "") {
    await renameProject(projectId, run.rapport.projektnamn);
  }
  for (const note of exported.kommentarer) {
    for (const file of note.bilagor) {
      // Saved and given its row under the attachment files' lock, as every
      // attach is: a purge never sees the file without the row that keeps it.
      await withAttachmentFiles(async () => {
        const stored = await fetchFile(run, file.url, file.filnamn, "Projektet");
        if (stored === null) return;
        try {
          await insertStoredAttachment("project", projectId, stored);
        } catch (error) {
          run.rapport.hamtadeBilagor--;
          run.rapport.misslyckadeBilagor++;
          run.failed.add(file.url);
          run.rapport.varningar.push(`Projektet: bilagan ${inSentence(file.filnamn)} kunde inte hämtas. ${failureText(error)}`);
        }
      });
    }
  }
  const notes = projectNotesFromExport(exported, run.failed);
  if (notes === "") return;
  const hadNotes = (project.notes ?? "").trim() !== "";
  await setProjectNotes(projectId, notes);
  if (hadNotes) {
    run.rapport.varningar.push(
      "Projektets anteckning ersattes av beskrivningen och kommentarerna från Todoist. Den tidigare texten fanns bara i Vimra och går inte att hämta tillbaka.",
    );
  }
}

async function importTaskComments(taskId: string, task: TodoistTask, run: TodoistImportRun): Promise<void> {
  // A thread orders comments of the same time by id. Dated comments share
  // midnight of their day and undated ones often the import's second, so
  // the comments get fresh ids in ascending order: the file's order holds
  // among equal times, on every device.
  const ids = task.kommentarer.map(() => newId()).sort();
  for (const [index, note] of task.kommentarer.entries()) {
    // The note's files are saved before its comment is made, and get their
    // rows after it: all under the attachment files' lock (see above).
    await withAttachmentFiles(async () => {
      const stored: StoredAttachment[] = [];
      for (const file of note.bilagor) {
        const got = await fetchFile(run, file.url, file.filnamn, `«${inSentence(task.titel)}»`);
        if (got !== null) stored.push(got);
      }
      const body = formatTodoistNote(note, run.failed, false);
      if (body === "" && stored.length === 0) return;
      let time = commentTimeFromDate(note.datum);
      if (time === null) {
        time = nowIso();
        addWarningOnce(
          run,
          "Någon kommentar saknade datum i filen och fick importtillfället som tid. Den ligger därför sist i tråden.",
        );
      }
      const commentId = await importComment(taskId, body, time, ids[index]);
      for (const file of stored) await insertStoredAttachment("comment", commentId, file);
    });
  }
}

async function applyTodoistDate(taskId: string, task: TodoistTask, run: TodoistImportRun): Promise<void> {
  if (task.datum === "") return;
  const read = parseTodoistDate(task.datum, run.idag);
  if (read === null) {
    run.rapport.varningar.push(`«${inSentence(task.titel)}»: datumet «${inSentence(task.datum)}» gick inte att tolka, så uppgiften kom in utan dag.`);
    return;
  }
  if (read.regel !== null) await setTaskRepeat(taskId, read.regel);
  await setTaskWhen(taskId, read.when_type, read.when_date);
  if (read.gissatAr) {
    run.rapport.varningar.push(
      `«${inSentence(task.titel)}»: «${inSentence(task.datum)}» saknar år i filen och lästes som ${read.when_date ?? run.idag}, alltså närmaste förekomst. Kontrollera mot Todoist.`,
    );
  }
  if (read.rest !== "") {
    run.rapport.varningar.push(`«${inSentence(task.titel)}»: «${inSentence(read.rest)}» i datumet togs inte med. Vimra schemalägger dagar, inte klockslag.`);
  }
}

async function applyTodoistDeadline(taskId: string, task: TodoistTask, run: TodoistImportRun): Promise<void> {
  if (task.deadline === "") return;
  const read = parseTodoistDate(task.deadline, run.idag);
  if (read === null || read.when_date === null) {
    run.rapport.varningar.push(`«${inSentence(task.titel)}»: deadlinen «${inSentence(task.deadline)}» gick inte att tolka och kom inte med.`);
    return;
  }
  await setTaskDeadline(taskId, read.when_date);
}

async function importTodoistTask(
  task: TodoistTask,
  projectId: string,
  headingId: string | null,
  run: TodoistImportRun,
): Promise<void> {
  const taskId = await createTask("anytime", { projectId, headingId });
  await setTaskTitle(taskId, task.titel);
  if (task.beskrivning !== "") await setTaskNotes(taskId, task.beskrivning);
  await importTaskComments(taskId, task, run);
  await applyTodoistDate(taskId, task, run);
  await applyTodoistDeadline(taskId, task, run);
  const onTask = new Set<string>();
  for (const tag of task.taggar) {
    const split = splitEmoji(tag);
    const name = split.name === "" ? tag : split.name;
    if (name !== tag) {
      addWarningOnce(
        run,
        `Taggen «${inSentence(tag)}» heter «${inSentence(name)}» i Vimra — en emoji först i namnet ligger i en egen kolumn, och taggar har ingen sådan.`,
      );
    }
    const existed = await tagExists(name);
    const tagId = await findOrCreateTag(name);
    if (!onTask.has(tagId)) {
      onTask.add(tagId);
      await addTaskTag(taskId, tagId);
    }
    if (!existed && !run.rapport.nyaTaggar.includes(name)) run.rapport.nyaTaggar.push(name);
  }
  for (const item of task.delposter) await createChecklistItem(taskId, item.titel);
}

/**
 * Replaces the project's content with the export. Fails with the reader's
 * message before any change, or with a store operation's failure part way.
 */
export async function importTodoistExport(
  projectId: string,
  fileName: string,
  csvText: string,
  options: TodoistImportOptions = {},
): Promise<TodoistImportReport> {
  const idag = options.idag ?? todayLocal();
  const token = options.token?.trim() ? options.token.trim() : null;
  const exported = parseTodoistExport(csvText);
  const counts = countTodoistExport(exported);
  const run: TodoistImportRun = {
    idag,
    token,
    failed: new Set(),
    rapport: {
      projektnamn: projectNameFromFile(fileName),
      ...counts,
      hamtadeBilagor: 0,
      misslyckadeBilagor: 0,
      nyaTaggar: [],
      ersatta: { uppgifter: 0 },
      varningar: [...exported.varningar],
    },
  };
  const language = exported.datumSprak.toLowerCase();
  if (language !== "" && language !== "sv") {
    run.rapport.varningar.push(
      `Datumen i filen är skrivna på «${inSentence(exported.datumSprak)}». Vimra tolkar svenska, så de flesta datum kommer inte med. Byt språk i Todoist och exportera om.`,
    );
  }
  const cleared = await clearProjectContents(projectId);
  run.rapport.ersatta.uppgifter = cleared.tasks;
  await importProjectNotes(projectId, exported, run);
  for (const task of exported.toppniva) await importTodoistTask(task, projectId, null, run);
  for (const section of exported.sektioner) {
    const headingId = await createHeading(projectId, section.namn);
    if (section.beskrivning !== "") await setHeadingNotes(headingId, section.beskrivning);
    if (section.hopfalld) await setHeadingCollapsed(headingId, true);
    for (const task of section.uppgifter) await importTodoistTask(task, projectId, headingId, run);
  }
  const prioritised = [...exported.toppniva, ...exported.sektioner.flatMap((s) => s.uppgifter)].filter(
    (task) => task.prioritet < 4,
  ).length;
  if (prioritised > 0) {
    run.rapport.varningar.push(
      `${prioritised} ${prioritised === 1 ? "uppgift hade" : "uppgifter hade"} prioritet i Todoist. Vimra har ingen prioritet, så den kom inte med.`,
    );
  }
  return run.rapport;
}
