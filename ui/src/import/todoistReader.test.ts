import { describe, expect, it } from "vitest";
import {
  countTodoistExport,
  extractTodoistFiles,
  parseCsv,
  parseTodoistDate,
  parseTodoistExport,
  previewTodoistExport,
  projectNameFromFile,
  splitTodoistTags,
} from "./todoistReader";

const HEADER = "TYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT,AUTHOR,RESPONSIBLE,DATE,DATE_LANG,TIMEZONE,DEADLINE,IS_COLLAPSED";
const csv = (...rows: string[]) => [HEADER, ...rows].join("\r\n") + "\r\n";

describe("parseCsv", () => {
  it.each([
    ["empty text", "", []],
    ["byte-order mark only", "\uFEFF", []],
    ["one empty line", "\n", [[""]]],
    ["final row end adds no row", "a,b\n", [["a", "b"]]],
    ["CR LF is one row end, lone CR ends a row", "a\r\nb\rc", [["a"], ["b"], ["c"]]],
    ["empty line inside gives one empty cell", "a\n\nb", [["a"], [""], ["b"]]],
    ["quoted cell spans lines", 'x,"one\r\ntwo",y', [["x", "one\r\ntwo", "y"]]],
    ["two quotes inside quotes give one", '"say ""hi"""', [['say "hi"']]],
    ["quote in the middle of a cell joins text", 'ab"c,d"e,f', [["abc,de", "f"]]],
    ["unclosed quote takes the rest", 'a,"b\nc', [["a", "b\nc"]]],
    ["cells are not trimmed", " a , b ", [[" a ", " b "]]],
    ["doubled quotes at the end of an unclosed cell", 'a,"b""', [["a", 'b"']]],
    ["a run of doubled quotes, then the closing one", '"""""",x', [['""', "x"]]],
    ["quoted and plain stretches in one cell", 'a"b,""c"d"e\rf"' + "\n", [['ab,"cde\rf']]],
  ])("%s", (_name, text, rows) => {
    expect(parseCsv(text)).toEqual(rows);
  });
});

describe("splitTodoistTags", () => {
  it.each([
    ["Köp mjölk @hem @jobb\\ ärende", "Köp mjölk", ["hem", "jobb ärende"]],
    ["Maila anna@example.se snart", "Maila anna@example.se snart", []],
    ["Ensam @ står kvar", "Ensam @ står kvar", []],
    ["@först  och   mellan @a @a", "och mellan", ["först", "a", "a"]],
    ["Slut @x\\", "Slut", ["x\\"]],
    ["@a\\\\b\\\tc\td", "d", ["a\\b\tc"]],
    ["Tab\tmellan\n\nrader @t", "Tab mellan rader", ["t"]],
    ["@😀\\😀x y", "y", ["😀😀x"]],
  ])("%j", (content, titel, taggar) => {
    expect(splitTodoistTags(content)).toEqual({ titel, taggar });
  });
});

describe("extractTodoistFiles", () => {
  it.each([
    [
      'Se bifogat [[file {"file_name":"a.pdf","file_url":"https://files.todoist.com/a.pdf"}]] tack',
      "Se bifogat  tack",
      [{ filnamn: "a.pdf", url: "https://files.todoist.com/a.pdf" }],
    ],
    ['[[file {"file_url":"https://x/y"} ]]', "", [{ filnamn: "bilaga", url: "https://x/y" }]],
    ["Trasig [[file {inte json}]]", "Trasig [[file {inte json}]]", []],
    ['Utan adress [[file {"file_name":"a"}]]', 'Utan adress [[file {"file_name":"a"}]]', []],
    [
      '[[file {"file_name":"1","file_url":"u1"}]][[file {"file_name":"2","file_url":"u2"}]] text',
      "text",
      [
        { filnamn: "1", url: "u1" },
        { filnamn: "2", url: "u2" },
      ],
    ],
  ])("%j", (content, text, bilagor) => {
    expect(extractTodoistFiles(content)).toEqual({ text, bilagor });
  });
});

describe("projectNameFromFile", () => {
  it.each([
    ["C:\\Exporter\\Hemma [1234].csv", "Hemma"],
    ["/home/a/Jobb.csv", "Jobb"],
    [".csv", null],
    ["Resa 2026 [abc] ", "Resa 2026"],
    ["Utan ändelse", "Utan ändelse"],
  ])("%j", (file, name) => {
    expect(projectNameFromFile(file)).toBe(name);
  });
});

describe("parseTodoistExport", () => {
  it.each([
    ["", "Filen är tom."],
    ["\uFEFF", "Filen är tom."],
    ["\n", "Filen ser inte ut som en Todoist-export: kolumnerna TYPE och CONTENT saknas."],
    ["TYPE,DESCRIPTION\ntask,x", "Filen ser inte ut som en Todoist-export: kolumnerna TYPE och CONTENT saknas."],
  ])("refuses %j", (text, message) => {
    expect(() => parseTodoistExport(text)).toThrow(message);
  });

  it("accepts header names in any case and with blanks", () => {
    const read = parseTodoistExport(" type ,Content\ntask,Hej\n");
    expect(read.toppniva.map((task) => task.titel)).toEqual(["Hej"]);
  });

  it("reads meta, sections, tasks, sub-items and comments into their places", () => {
    const read = parseTodoistExport(
      csv(
        "meta,,Första beskrivningen,,,,,,,,,",
        "meta,, Projektets text ,,,,,,,,,",
        'note,"Projektkommentar [[file {""file_name"":""p.txt"",""file_url"":""https://files.todoist.com/p.txt""}]]",,,,,,2026-03-05 14:00,,,,',
        "task,Topp @hem,Anteckning,1,1,,,imorgon,sv,,30 dec,",
        ",,,,,,,,,,,",
        "section,Sektion A,Om A,,,,,,,,,TRUE",
        "note,Före uppgift,,,,,,5 mars,,,,",
        "task,Uppgift,,,,,,,,,,",
        "task,Del ett,,,2,,,,,,,",
        "task,Del två @t,,,3,,,idag,,,,",
        "note,Om del två,,,,,,,,,,",
        "project_note,Ändå projektets,,,,,,,,,,",
        "Label,X,,,,,,,,,,",
      ),
    );
    expect(read.beskrivning).toBe("Projektets text");
    expect(read.datumSprak).toBe("sv");
    expect(read.toppniva).toEqual([
      {
        titel: "Topp",
        taggar: ["hem"],
        beskrivning: "Anteckning",
        prioritet: 1,
        datum: "imorgon",
        datumSprak: "sv",
        deadline: "30 dec",
        delposter: [],
        kommentarer: [],
      },
    ]);
    expect(read.kommentarer).toEqual([
      {
        text: "Projektkommentar",
        datum: "2026-03-05",
        bilagor: [{ filnamn: "p.txt", url: "https://files.todoist.com/p.txt" }],
        omDelpost: null,
      },
      { text: "Före uppgift", datum: null, bilagor: [], omDelpost: null },
      { text: "Ändå projektets", datum: null, bilagor: [], omDelpost: null },
    ]);
    const [section] = read.sektioner;
    expect(section).toMatchObject({ namn: "Sektion A", beskrivning: "Om A", hopfalld: true });
    const task = section!.uppgifter[0]!;
    expect(task.prioritet).toBe(4);
    expect(task.delposter).toEqual([{ titel: "Del ett" }, { titel: "Del två" }]);
    expect(task.kommentarer).toEqual([{ text: "Om del två", datum: null, bilagor: [], omDelpost: "Del två" }]);
    expect(read.varningar).toEqual([
      "Delposten «\u2068Del två\u2069» hade taggar i Todoist. En checklistepunkt i Vimra bär ingen egen metadata, så de togs inte med.",
      "Delposten «\u2068Del två\u2069» hade datum i Todoist. En checklistepunkt i Vimra har ingen egen dag; behöver den en är den en uppgift.",
      "Raden av sorten «\u2068label\u2069» kändes inte igen och hoppades över.",
      "Projektet hade delposter i flera nivåer. Vimra har en nivå — checklistan på uppgiften — så de djupare låg i samma lista.",
    ]);
    expect(countTodoistExport(read)).toEqual({ uppgifter: 2, rubriker: 1, punkter: 2, kommentarer: 4 });
  });

  it("turns a sub-item with no task above it into a task of its section", () => {
    const read = parseTodoistExport(csv("section,S,,,,,,,,,,", "task,Lös,,x,2,,,,,,,", "task,Nästa,,,1,,,,,,,"));
    expect(read.sektioner[0]!.uppgifter.map((task) => [task.titel, task.prioritet])).toEqual([
      ["Lös", 4],
      ["Nästa", 4],
    ]);
    expect(read.varningar).toEqual(["«\u2068Lös\u2069» låg som delpost utan uppgift ovanför sig och lades in som en egen uppgift."]);
  });

  it("reads short rows and missing columns as empty", () => {
    const read = parseTodoistExport("TYPE,CONTENT,PRIORITY\ntask\ntask,Kort");
    expect(read.toppniva.map((task) => [task.titel, task.prioritet, task.datum])).toEqual([
      ["", 4, ""],
      ["Kort", 4, ""],
    ]);
  });

  it("reads a cell of ten million characters and a hundred thousand rows whole", () => {
    const words = "Ring Anna om mötet @jobb och läs avtalet innan lunch ".repeat(200_000);
    const quotes = '"'.repeat(1_000_000);
    const big = parseTodoistExport(csv(`task,"${words.replaceAll("@jobb ", "")}",${'"' + quotes + quotes + '"'},,,,,,,,,`));
    const [task] = big.toppniva;
    expect(task!.titel).toBe(words.replaceAll("@jobb ", "").trim());
    expect(task!.beskrivning).toBe(quotes);

    const tagged = parseTodoistExport(csv(`task,${words},,,,,,,,,,`)).toppniva[0]!;
    expect(tagged.taggar).toHaveLength(200_000);
    expect(tagged.titel).toBe(words.replaceAll("@jobb ", "").trim());

    const rows = Array.from({ length: 100_000 }, (_, i) => (i % 4 === 3 ? `note,Kommentar ${i},,,,,,2026-03-05,,,,` : `task,Uppgift ${i} @t,,,,,,,,,,`));
    const many = parseTodoistExport(csv(...rows));
    expect(countTodoistExport(many)).toEqual({ uppgifter: 75_000, rubriker: 0, punkter: 0, kommentarer: 25_000 });
    expect(many.toppniva[74_999]).toMatchObject({ titel: "Uppgift 99998", taggar: ["t"] });
    // A limit for a machine busy with other tests, not a measure of speed (see ui/bench).
  }, 60_000);

  it("previews the counts", () => {
    expect(previewTodoistExport(csv("task,A,,,,,,,,,,", "task,a1,,,2,,,,,,,"))).toEqual({
      omfattning: { uppgifter: 1, rubriker: 0, punkter: 1, kommentarer: 0 },
    });
  });
});

describe("parseTodoistDate", () => {
  const today = "2026-12-14";
  it.each([
    ["", null],
    ["  ", null],
    ["utan datum här", null],
    ["2026-02-30", null],
    ["2026-13-01", null],
    ["2026-05-12 kl 14", { when_type: "scheduled", when_date: "2026-05-12", regel: null, rest: "kl 14", gissatAr: false }],
    ["10 dec", { when_type: "scheduled", when_date: "2026-12-10", regel: null, rest: "", gissatAr: true }],
    ["20 dec", { when_type: "scheduled", when_date: "2026-12-20", regel: null, rest: "", gissatAr: true }],
    ["10 dec 2027", { when_type: "scheduled", when_date: "2027-12-10", regel: null, rest: "", gissatAr: false }],
    ["imorgon", { when_type: "scheduled", when_date: "2026-12-15", regel: null, rest: "", gissatAr: false }],
    ["någon gång", { when_type: "someday", when_date: null, regel: null, rest: "", gissatAr: false }],
    // A repeat beside a date follows that date, as in the entry field.
    [
      "14 mars varje år",
      {
        when_type: "scheduled",
        when_date: "2027-03-14",
        regel: { pattern: { type: "absoluteYearly", interval: 1, month: 3, dayOfMonth: 14 }, range: { type: "noEnd" } },
        rest: "",
        gissatAr: false,
      },
    ],
    [
      "imorgon varje vecka",
      {
        when_type: "scheduled",
        when_date: "2026-12-15",
        regel: { pattern: { type: "weekly", interval: 1, daysOfWeek: ["tuesday"] }, range: { type: "noEnd" } },
        rest: "",
        gissatAr: false,
      },
    ],
  ])("%j", (phrase, expected) => {
    expect(parseTodoistDate(phrase, today)).toEqual(expected);
  });

  it("reads a repeat with its first occurrence, not guessed", () => {
    const read = parseTodoistDate("varje måndag", today);
    expect(read).toMatchObject({ when_type: "scheduled", when_date: "2026-12-14", gissatAr: false, rest: "" });
    expect(read!.regel!.pattern).toMatchObject({ type: "weekly", daysOfWeek: ["monday"] });
  });
});
