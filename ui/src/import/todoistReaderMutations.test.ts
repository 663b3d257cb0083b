// The CSV reader against what a user's file may hold: generated tables that
// must read back cell for cell, and a real export changed at random (quotes,
// separators, line ends, file markers, odd characters inserted, removed,
// doubled) that must always read as an export or be refused with one of the
// two Swedish texts, never fail in another way. The seed is fixed, so a
// failure repeats; VIMRA_CSV_FUZZ_RUNS and VIMRA_CSV_FUZZ_SEED run more or
// other cases (scripts/check_sanitizers.sh does, before a release).
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  EMPTY_FILE,
  NOT_AN_EXPORT,
  countTodoistExport,
  parseCsv,
  parseTodoistDate,
  parseTodoistExport,
  type TodoistNote,
  type TodoistTask,
} from "./todoistReader";

const RUNS = Number(process.env.VIMRA_CSV_FUZZ_RUNS ?? "300");
const SEED = Number(process.env.VIMRA_CSV_FUZZ_SEED ?? "52");
const settings = { numRuns: RUNS, seed: SEED };

// Characters that mean something to the reader, and some that mean nothing.
const SPECIAL = [",", '"', "\r", "\n", "\r\n", "@", "\\", "[[file {", "}]]", "{", "}", "\uFEFF", " ", "\t", "\u0000"];
const cellText = fc.string({
  unit: fc.oneof(
    { weight: 3, arbitrary: fc.constantFrom(...SPECIAL) },
    { weight: 5, arbitrary: fc.constantFrom(..."aåZ9-:.") },
    { weight: 1, arbitrary: fc.string({ unit: "grapheme", maxLength: 1 }) },
  ),
  maxLength: 12,
});

// What a spreadsheet writes: a cell in quotes when it holds a separator, a
// quote or a line end (or starts with a byte-order mark), quotes doubled.
function writeCsv(rows: string[][]): string {
  const cell = (text: string) =>
    /[",\r\n]/u.test(text) || text.startsWith("\uFEFF") ? `"${text.replaceAll('"', '""')}"` : text;
  return rows.map((row) => row.map(cell).join(",")).join("\r\n") + (rows.length > 0 ? "\r\n" : "");
}

const EXPORT = [
  "TYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT,AUTHOR,RESPONSIBLE,DATE,DATE_LANG,TIMEZONE,DEADLINE,IS_COLLAPSED",
  "meta,, Projektets text ,,,,,,,,,",
  'note,"Projektkommentar [[file {""file_name"":""p.txt"",""file_url"":""https://files.todoist.com/p.txt""}]]",,,,,,2026-03-05 14:00,,,,',
  "task,Topp @hem,Anteckning,1,1,,,imorgon,sv,,30 dec,",
  "section,Sektion A,Om A,,,,,,,,,TRUE",
  "task,Uppgift,,,,,,varje måndag,,,,",
  "task,Del ett,,,2,,,,,,,",
  'task,"Del ""två"" @t",,,3,,,2026-02-30,,,,',
  "note,Om del två,,,,,,,,,,",
  "project_note,Ändå projektets,,,,,,,,,,",
].join("\r\n");

// One change to a text: a special character put in, a stretch taken out, a
// stretch doubled, or a character swapped for a special one.
const change = fc.oneof(
  fc.record({ kind: fc.constant("insert" as const), at: fc.nat(), text: fc.constantFrom(...SPECIAL, "task,", "section,") }),
  fc.record({ kind: fc.constant("remove" as const), at: fc.nat(), length: fc.integer({ min: 1, max: 20 }) }),
  fc.record({ kind: fc.constant("double" as const), at: fc.nat(), length: fc.integer({ min: 1, max: 40 }) }),
  fc.record({ kind: fc.constant("swap" as const), at: fc.nat(), text: fc.constantFrom(...SPECIAL) }),
);
type Change = typeof change extends fc.Arbitrary<infer T> ? T : never;

function mutate(text: string, changes: Change[]): string {
  let out = text;
  for (const c of changes) {
    const at = out.length === 0 ? 0 : c.at % (out.length + 1);
    if (c.kind === "insert") out = out.slice(0, at) + c.text + out.slice(at);
    else if (c.kind === "remove") out = out.slice(0, at) + out.slice(at + c.length);
    else if (c.kind === "double") out = out.slice(0, at + c.length) + out.slice(at);
    else out = out.slice(0, at) + c.text + out.slice(at + 1);
  }
  return out;
}

function expectWellFormedNote(note: TodoistNote) {
  expect(typeof note.text).toBe("string");
  expect(note.datum === null || /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/u.test(note.datum)).toBe(true);
  for (const file of note.bilagor) {
    expect(file.url).not.toBe("");
    expect(file.filnamn).not.toBe("");
  }
}

function expectWellFormedTask(task: TodoistTask) {
  expect(typeof task.titel).toBe("string");
  expect(Number.isFinite(task.prioritet)).toBe(true);
  task.kommentarer.forEach(expectWellFormedNote);
  // Every date phrase the import meets is read without failing.
  parseTodoistDate(task.datum, "2026-12-14");
  parseTodoistDate(task.deadline, "2026-12-14");
}

describe("the CSV reader under random input", () => {
  it("reads back every table a spreadsheet writes", () => {
    const table = fc.array(fc.array(cellText, { minLength: 1, maxLength: 6 }), { maxLength: 8 });
    fc.assert(
      fc.property(table, (rows) => {
        expect(parseCsv(writeCsv(rows))).toEqual(rows);
      }),
      settings,
    );
  });

  it("never fails on any text", () => {
    fc.assert(
      fc.property(fc.string({ unit: fc.oneof(fc.constantFrom(...SPECIAL), fc.string({ maxLength: 1 })) }), (text) => {
        const rows = parseCsv(text);
        expect(rows.every((row) => row.length > 0)).toBe(true);
      }),
      settings,
    );
  });

  it("reads a changed export as an export or refuses it with its own text", () => {
    expect(countTodoistExport(parseTodoistExport(EXPORT))).toEqual({ uppgifter: 2, rubriker: 1, punkter: 2, kommentarer: 3 });
    fc.assert(
      fc.property(fc.array(change, { minLength: 1, maxLength: 12 }), (changes) => {
        const text = mutate(EXPORT, changes);
        let read;
        try {
          read = parseTodoistExport(text);
        } catch (error) {
          expect(error).toBeInstanceOf(Error);
          expect([EMPTY_FILE, NOT_AN_EXPORT]).toContain((error as Error).message);
          return;
        }
        read.kommentarer.forEach(expectWellFormedNote);
        read.toppniva.forEach(expectWellFormedTask);
        for (const section of read.sektioner) section.uppgifter.forEach(expectWellFormedTask);
        const counts = countTodoistExport(read);
        for (const n of Object.values(counts)) expect(Number.isInteger(n) && n >= 0).toBe(true);
      }),
      settings,
    );
  });
});
