// Reading a project exported from Todoist as CSV: the cells, the rows' kinds
// and levels, tags in titles, file markers in comments, the project's name
// from the file name, and Todoist's date phrases. Pure text work: no store,
// no bridge. Todoist's export has quirks (quotes anywhere in a cell, CR-only
// line ends, short rows) that a general CSV library reads differently, so the
// cell reader is our own and small.

import { inSentence } from "../data/text/isolate";
import { parseEntry } from "../editor/entry/parseEntry";
import { hasDayMonthWithoutYear } from "../store/datePhrases";
import { nearestYear, type PlainDate } from "../store/dates";
import type { RepeatRule } from "../store/repeatRules";

export interface TodoistFile {
  filnamn: string;
  url: string;
}

export interface TodoistNote {
  text: string;
  datum: PlainDate | null;
  bilagor: TodoistFile[];
  /** The sub-item the comment followed, for a task's comment; else null. */
  omDelpost: string | null;
}

export interface TodoistSubItem {
  titel: string;
}

export interface TodoistTask {
  titel: string;
  taggar: string[];
  beskrivning: string;
  /** 1 to 4; 4 means no priority. */
  prioritet: number;
  datum: string;
  datumSprak: string;
  deadline: string;
  delposter: TodoistSubItem[];
  kommentarer: TodoistNote[];
}

export interface TodoistSection {
  namn: string;
  beskrivning: string;
  hopfalld: boolean;
  uppgifter: TodoistTask[];
}

export interface TodoistExport {
  beskrivning: string;
  kommentarer: TodoistNote[];
  toppniva: TodoistTask[];
  sektioner: TodoistSection[];
  datumSprak: string;
  varningar: string[];
}

export interface TodoistCounts {
  uppgifter: number;
  rubriker: number;
  punkter: number;
  kommentarer: number;
}

export interface TodoistDateParse {
  when_type: "scheduled" | "anytime" | "someday";
  when_date: PlainDate | null;
  regel: RepeatRule | null;
  rest: string;
  gissatAr: boolean;
}

export const EMPTY_FILE = "Filen är tom.";
export const NOT_AN_EXPORT = "Filen ser inte ut som en Todoist-export: kolumnerna TYPE och CONTENT saknas.";

/**
 * The rows of a CSV text, each a list of untrimmed cells. Never fails.
 * Reads stretches between the special characters as whole slices, so the
 * time grows with the text's length however long a cell is.
 */
export function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  let quoted = false;
  let i = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  const n = text.length;
  const endRow = () => {
    row.push(cell);
    rows.push(row);
    row = [];
    cell = "";
  };
  while (i < n) {
    if (quoted) {
      // Up to the first single quote, which ends the quoted stretch; a
      // doubled one stands for one quote and the stretch goes on.
      let quote = text.indexOf('"', i);
      while (quote !== -1 && text.charCodeAt(quote + 1) === 34) quote = text.indexOf('"', quote + 2);
      const stretch = text.slice(i, quote === -1 ? n : quote);
      cell += stretch.includes('""') ? stretch.split('""').join('"') : stretch;
      if (quote === -1) break;
      quoted = false;
      i = quote + 1;
      continue;
    }
    let stop = i;
    let ch = 0;
    for (; stop < n; stop++) {
      ch = text.charCodeAt(stop);
      if (ch === 34 || ch === 44 || ch === 10 || ch === 13) break;
    }
    if (stop > i) cell += text.slice(i, stop);
    if (stop === n) break;
    i = stop + 1;
    if (ch === 34) {
      quoted = true;
    } else if (ch === 44) {
      row.push(cell);
      cell = "";
    } else {
      endRow();
      if (ch === 13 && text.charCodeAt(i) === 10) i++;
    }
  }
  if (cell !== "" || row.length > 0) endRow();
  return rows;
}

// A tag: "@" at the start or after white space, then everything up to the
// next white space; a backslash takes the character after it (white space
// too) into the tag, and a backslash at the very end stands for itself.
const TAG = /(?<=^|\s)@((?:\\[\s\S]|\\$|[^\s\\])+)/gu;
const ESCAPED = /\\([\s\S])/gu;

/** The title with its "@tags" taken out, and the tags in order. */
export function splitTodoistTags(content: string): { titel: string; taggar: string[] } {
  const taggar: string[] = [];
  const title = content.replace(TAG, (_, tag: string) => {
    taggar.push(tag.replace(ESCAPED, "$1"));
    return "";
  });
  // Only the white space that changes is replaced: a text of many single
  // spaces is left as it is, which keeps a long title quick.
  return { titel: title.replace(/\s{2,}|[^\S ]/gu, " ").trim(), taggar };
}

const MARKER_START = /\[\[file\s+\{/gu;

/** The comment's text without its file markers, and the files they name. */
export function extractTodoistFiles(content: string): { text: string; bilagor: TodoistFile[] } {
  const bilagor: TodoistFile[] = [];
  let out = "";
  let last = 0;
  MARKER_START.lastIndex = 0;
  for (let m = MARKER_START.exec(content); m !== null; m = MARKER_START.exec(content)) {
    const objectStart = m.index + m[0].length - 1;
    const close = /\}\s*\]\]/gu;
    close.lastIndex = objectStart;
    const end = close.exec(content);
    if (end === null) break;
    const json = content.slice(objectStart, end.index + 1);
    let file: TodoistFile | null = null;
    try {
      const value: unknown = JSON.parse(json);
      if (value !== null && typeof value === "object" && !Array.isArray(value)) {
        const record = value as Record<string, unknown>;
        const url = record["file_url"];
        const name = record["file_name"];
        if (typeof url === "string" && url !== "") {
          file = { filnamn: typeof name === "string" && name !== "" ? name : "bilaga", url };
        }
      }
    } catch {
      file = null;
    }
    const markerEnd = end.index + end[0].length;
    if (file !== null) {
      bilagor.push(file);
      out += content.slice(last, m.index);
      last = markerEnd;
    }
    MARKER_START.lastIndex = markerEnd;
  }
  out += content.slice(last);
  return { text: out.trim(), bilagor };
}

/** The project's name that a file name suggests, or null. */
export function projectNameFromFile(fileName: string): string | null {
  const base = fileName.slice(Math.max(fileName.lastIndexOf("/"), fileName.lastIndexOf("\\")) + 1);
  const name = base
    .replace(/\.[A-Za-z0-9]+$/u, "")
    .replace(/ *\[[^\]]*\] *$/u, "")
    .trim();
  return name === "" ? null : name;
}

function readNumber(cell: string): number {
  const trimmed = cell.trim();
  if (trimmed === "") return 0;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : 0;
}

const NOTE_DATE = /^[0-9]{4}-[0-9]{2}-[0-9]{2}/u;

/** Reads a Todoist CSV export; throws an Error with a Swedish text when the file is not one. */
export function parseTodoistExport(text: string): TodoistExport {
  const rows = parseCsv(text);
  if (rows.length === 0) throw new Error(EMPTY_FILE);
  const columns = new Map<string, number>();
  rows[0]!.forEach((name, index) => columns.set(name.trim().toUpperCase(), index));
  if (!columns.has("TYPE") || !columns.has("CONTENT")) throw new Error(NOT_AN_EXPORT);

  const result: TodoistExport = {
    beskrivning: "",
    kommentarer: [],
    toppniva: [],
    sektioner: [],
    datumSprak: "",
    varningar: [],
  };
  let tasks = result.toppniva;
  let task: TodoistTask | null = null;
  let lastSubItem: string | null = null;
  let deepest = 1;

  for (const row of rows.slice(1)) {
    const cell = (name: string) => {
      const index = columns.get(name);
      return index === undefined ? "" : (row[index] ?? "");
    };
    const kind = cell("TYPE").trim().toLowerCase();
    if (kind === "") continue;
    if (kind === "meta") {
      result.beskrivning = cell("DESCRIPTION").trim();
    } else if (kind === "section") {
      const section: TodoistSection = {
        namn: cell("CONTENT").trim(),
        beskrivning: cell("DESCRIPTION").trim(),
        hopfalld: cell("IS_COLLAPSED").trim().toLowerCase() === "true",
        uppgifter: [],
      };
      result.sektioner.push(section);
      tasks = section.uppgifter;
      task = null;
      lastSubItem = null;
    } else if (kind === "task") {
      const level = readNumber(cell("INDENT")) || 1;
      const { titel, taggar } = splitTodoistTags(cell("CONTENT"));
      if (level > 1) {
        deepest = Math.max(deepest, level);
        if (task !== null) {
          task.delposter.push({ titel });
          lastSubItem = titel;
          if (taggar.length > 0) {
            result.varningar.push(
              `Delposten «${inSentence(titel)}» hade taggar i Todoist. En checklistepunkt i Vimra bär ingen egen metadata, så de togs inte med.`,
            );
          }
          if (cell("DATE").trim() !== "") {
            result.varningar.push(
              `Delposten «${inSentence(titel)}» hade datum i Todoist. En checklistepunkt i Vimra har ingen egen dag; behöver den en är den en uppgift.`,
            );
          }
          continue;
        }
        result.varningar.push(`«${inSentence(titel)}» låg som delpost utan uppgift ovanför sig och lades in som en egen uppgift.`);
      }
      const prioritet = readNumber(cell("PRIORITY")) || 4;
      const next: TodoistTask = {
        titel,
        taggar,
        beskrivning: cell("DESCRIPTION").trim(),
        prioritet,
        datum: cell("DATE").trim(),
        datumSprak: cell("DATE_LANG").trim(),
        deadline: cell("DEADLINE").trim(),
        delposter: [],
        kommentarer: [],
      };
      if (next.datumSprak !== "" && result.datumSprak === "") result.datumSprak = next.datumSprak;
      tasks.push(next);
      task = next;
      lastSubItem = null;
    } else if (kind === "note" || kind === "project_note") {
      const forProject = kind === "project_note" || task === null;
      const { text: noteText, bilagor } = extractTodoistFiles(cell("CONTENT"));
      const date = cell("DATE").trim().slice(0, 10);
      const note: TodoistNote = {
        text: noteText,
        datum: NOTE_DATE.test(date) ? date : null,
        bilagor,
        omDelpost: forProject ? null : lastSubItem,
      };
      if (forProject) result.kommentarer.push(note);
      else task!.kommentarer.push(note);
    } else {
      result.varningar.push(`Raden av sorten «${inSentence(kind)}» kändes inte igen och hoppades över.`);
    }
  }
  if (deepest > 2) {
    result.varningar.push(
      "Projektet hade delposter i flera nivåer. Vimra har en nivå — checklistan på uppgiften — så de djupare låg i samma lista.",
    );
  }
  return result;
}

/** How many tasks, sections, sub-items and comments an export holds. */
export function countTodoistExport(exported: TodoistExport): TodoistCounts {
  const all = [...exported.toppniva, ...exported.sektioner.flatMap((section) => section.uppgifter)];
  return {
    uppgifter: all.length,
    rubriker: exported.sektioner.length,
    punkter: all.reduce((sum, task) => sum + task.delposter.length, 0),
    kommentarer: exported.kommentarer.length + all.reduce((sum, task) => sum + task.kommentarer.length, 0),
  };
}

/** The counts shown before the user is asked; fails as `parseTodoistExport` does. */
export function previewTodoistExport(text: string): { omfattning: TodoistCounts } {
  return { omfattning: countTodoistExport(parseTodoistExport(text)) };
}

const ISO_START = /^([0-9]{4})-([0-9]{2})-([0-9]{2})/u;
const REPEAT_WORD = /(?<![\p{L}\p{Nd}_])(?:varje|varannan|varannat|var)(?![\p{L}\p{Nd}_])/iu;

/** Whether a plain date names a day of the calendar (2026-02-30 and 2026-13-01 do not). */
export function isCalendarDate(date: string): boolean {
  const match = ISO_START.exec(date);
  if (match === null) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const instant = new Date(Date.UTC(year, month - 1, day));
  return instant.getUTCFullYear() === year && instant.getUTCMonth() === month - 1 && instant.getUTCDate() === day;
}

/**
 * Todoist's date phrase read as a plan, or null when it holds no date and no
 * repeat. A phrase that starts with a plain date that is no day of the
 * calendar is unreadable (null): such a date is never stored.
 */
export function parseTodoistDate(phrase: string, today: PlainDate): TodoistDateParse | null {
  const text = phrase.trim();
  if (text === "") return null;
  if (ISO_START.test(text)) {
    const date = text.slice(0, 10);
    if (!isCalendarDate(date)) return null;
    return { when_type: "scheduled", when_date: date, regel: null, rest: text.slice(10).trim(), gissatAr: false };
  }
  // Any other phrase is read as the entry field reads a title, with repeats
  // and without known tags or projects.
  const read = parseEntry(text, today, [], null, { upprepningar: true });
  if (read.datum === null && read.upprepning === null) return null;
  const gissatAr = read.when_date !== null && read.upprepning === null && !REPEAT_WORD.test(text) && hasDayMonthWithoutYear(text);
  return {
    when_type: read.when_type as TodoistDateParse["when_type"],
    when_date: gissatAr ? nearestYear(read.when_date!, today) : read.when_date,
    regel: read.upprepning?.regel ?? null,
    rest: read.title.replace(/\s+/gu, " ").trim(),
    gissatAr,
  };
}
