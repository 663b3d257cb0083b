// Compiled filters run against a small real database through the bridge host:
// each query must select exactly the expected tasks. Today is fixed in the
// context (Thursday 2026-08-13), so the rows do not depend on the clock. Long
// and deeply nested queries run through the reads' own statements: whatever
// validates must run there, and what SQLite could not read must be refused by
// validation rather than counted as nothing.

import fc from "fast-check";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { setTransport } from "../bridge";
import { startBridgeHost, type BridgeHost } from "../bridge/host";
import { getDatabase } from "../store/db";
import { countFilterTasks, loadFilterContext, loadFiltersWithCounts, loadFilterTasks } from "../store/reads";
import { compileFilter, parseFilter, validateFilter, type FilterContext, type FilterNode } from "./filterLanguage";

const STAMP = "2026-08-01T10:00:00Z";

interface TaskFixture {
  id: string;
  title: string;
  notes?: string;
  when_type: "inbox" | "scheduled" | "anytime" | "someday";
  when_date?: string;
  deadline?: string;
  project_id?: string;
  heading_id?: string;
  area_id?: string;
  assignee_oid?: string;
  origin?: "local" | "planner";
  planner_task_id?: string;
  completed_at?: string;
  canceled_at?: string;
  deleted_at?: string;
}

const TASKS: TaskFixture[] = [
  { id: "t01", title: "Ring Anna", when_type: "inbox" },
  { id: "t02", title: "Handla mjölk", when_type: "scheduled", when_date: "2026-08-13", project_id: "p-hem" },
  {
    id: "t03",
    title: "Betala hyra",
    when_type: "scheduled",
    when_date: "2026-08-12",
    deadline: "2026-08-20",
    project_id: "p-hem",
  },
  {
    id: "t04",
    title: "Skriv Rapport",
    notes: "50% klart",
    when_type: "scheduled",
    when_date: "2026-08-14",
    project_id: "p-rapport",
    heading_id: "h-utkast",
    assignee_oid: "oid-mig",
  },
  {
    id: "t05",
    title: "Måla tak",
    when_type: "scheduled",
    when_date: "2026-08-18",
    project_id: "p-bygg",
    heading_id: "h-tak",
  },
  { id: "t06", title: "Planera", when_type: "anytime", area_id: "a-arbete", deadline: "2026-08-10" },
  { id: "t07", title: "Läsa bok", when_type: "someday" },
  {
    id: "t08",
    title: "Klart förr",
    when_type: "scheduled",
    when_date: "2026-08-01",
    project_id: "p-hem",
    completed_at: STAMP,
  },
  { id: "t09", title: "Inställt", when_type: "anytime", canceled_at: STAMP },
  { id: "t10", title: "Borttagen", when_type: "inbox", deleted_at: STAMP },
  {
    id: "t11",
    title: "Från planner",
    when_type: "anytime",
    origin: "planner",
    planner_task_id: "pl-1",
    assignee_oid: "oid-annan",
  },
  { id: "t12", title: "Delad uppgift", when_type: "anytime", project_id: "p-delat" },
  { id: "t13", title: "Gammalt", when_type: "scheduled", when_date: "2026-08-05" },
];

const TASK_COLUMNS = [
  "id",
  "title",
  "notes",
  "when_type",
  "when_date",
  "deadline",
  "project_id",
  "heading_id",
  "area_id",
  "assignee_oid",
  "origin",
  "planner_task_id",
  "completed_at",
  "canceled_at",
  "deleted_at",
] as const;

const CONTEXT: FilterContext = {
  idag: "2026-08-13",
  projekt: [
    { id: "p-hem", name: "Hem", area_id: null },
    { id: "p-bygg", name: "Bygg", area_id: "a-arbete" },
    { id: "p-rapport", name: "Rapport", area_id: "a-arbete" },
    { id: "p-delat", name: "Delat", area_id: null },
  ],
  områden: [{ id: "a-arbete", name: "Arbete" }],
  rubriker: [
    { id: "h-tak", project_id: "p-bygg", name: "Tak" },
    { id: "h-utkast", project_id: "p-rapport", name: "Utkast" },
  ],
  taggar: [
    { id: "g-parkerat", name: "parkerat" },
    { id: "g-riv", name: "Bygg & Riv" },
  ],
  mig: "oid-mig",
};

const OPEN = ["t01", "t02", "t03", "t04", "t05", "t06", "t07", "t11", "t12", "t13"];
const without = (...ids: string[]) => OPEN.filter((id) => !ids.includes(id));

let host: BridgeHost;

async function run(statement: string, values: unknown[] = []): Promise<void> {
  const db = await getDatabase();
  await db.execute(statement, values);
}

beforeAll(async () => {
  host = await startBridgeHost();
  setTransport(host.transport("main"));
  const stamps = [STAMP, STAMP];
  await run(
    "INSERT INTO areas (id, name, sort_index, created_at, updated_at) VALUES ('a-arbete', 'Arbete', 'a0', $1, $2)",
    stamps,
  );
  for (const [index, project] of CONTEXT.projekt.entries()) {
    await run(
      "INSERT INTO projects (id, area_id, name, sort_index, is_shared, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
      [project.id, project.area_id, project.name, `a${index}`, project.id === "p-delat" ? 1 : 0, ...stamps],
    );
  }
  for (const heading of CONTEXT.rubriker) {
    await run(
      "INSERT INTO headings (id, project_id, name, sort_index, created_at, updated_at) VALUES ($1, $2, $3, 'a0', $4, $5)",
      [heading.id, heading.project_id, heading.name, ...stamps],
    );
  }
  for (const [index, tag] of CONTEXT.taggar.entries()) {
    await run("INSERT INTO tags (id, name, sort_index, created_at, updated_at) VALUES ($1, $2, $3, $4, $5)", [
      tag.id,
      tag.name,
      `a${index}`,
      ...stamps,
    ]);
  }
  for (const [index, task] of TASKS.entries()) {
    const values = TASK_COLUMNS.map(
      (column) => task[column] ?? (column === "notes" ? "" : column === "origin" ? "local" : null),
    );
    const placeholders = [...TASK_COLUMNS, "sort_index", "created_at", "updated_at"]
      .map((_, i) => `$${i + 1}`)
      .join(", ");
    await run(
      `INSERT INTO tasks (${TASK_COLUMNS.join(", ")}, sort_index, created_at, updated_at) VALUES (${placeholders})`,
      [...values, `a${index}`, ...stamps],
    );
  }
  for (const [task, tag] of [
    ["t01", "g-parkerat"],
    ["t02", "g-parkerat"],
    ["t07", "g-riv"],
  ]) {
    await run("INSERT INTO task_tags (task_id, tag_id) VALUES ($1, $2)", [task, tag]);
  }
  for (const [id, task, deleted] of [
    ["b1", "t07", null],
    ["b2", "t01", STAMP],
  ]) {
    await run(
      "INSERT INTO attachments (id, attachable_type, attachable_id, filename, sort_index, deleted_at, created_at, updated_at) " +
        "VALUES ($1, 'task', $2, 'fil.pdf', 'a0', $3, $4, $5)",
      [id, task, deleted, ...stamps],
    );
  }
});

afterAll(async () => {
  setTransport(null);
  await host?.close();
});

describe("compiled filters on a real database", () => {
  it.each([
    ["idag", ["t02", "t03", "t13"]],
    ["imorgon", ["t04"]],
    ["igår", ["t03"]],
    ["försenad", ["t03", "t13"]],
    ["inget datum", ["t01", "t06", "t07", "t11", "t12"]],
    ["har datum", ["t02", "t03", "t04", "t05", "t13"]],
    ["nästa vecka", ["t05"]],
    ["deadline", ["t03", "t06"]],
    ["ingen deadline", without("t03", "t06")],
    ["inget projekt", ["t01", "t06", "t07", "t11", "t13"]],
    ["inkorg", ["t01"]],
    ["avklarad", ["t08"]],
    ["!avklarad", [...OPEN, "t09"].sort()],
    ["ej avklarad", OPEN],
    ["delad", ["t11", "t12"]],
    ["privat", without("t11", "t12")],
    ["tilldelad", ["t04", "t11"]],
    ["ej tilldelad", without("t04", "t11")],
    ["+mig", ["t04"]],
    ["!tilldelad: mig", without("t04")],
    ["har bilaga", ["t07"]],
    ["Från Planner", ["t11"]],
    ["sök: rapport", ["t04"]],
    ["sök: 50%", ["t04"]],
    ["sök: MJÖLK", []],
    ["datum före: imorgon", ["t02", "t03", "t13"]],
    ["datum efter: idag", ["t04", "t05"]],
    ["deadline före: fredag", ["t06"]],
    ["deadline efter: idag", ["t03"]],
    ["3 dagar", ["t02", "t03", "t04", "t13"]],
    ["-3 dagar", ["t02", "t03"]],
    ["@Hem", ["t02", "t03"]],
    ["!@Hem", without("t02", "t03")],
    ["@@Arbete", ["t04", "t05", "t06"]],
    ["!@@Arbete", without("t04", "t05", "t06")],
    ["@Bygg/Tak", ["t05"]],
    ["@rapport/utkast", ["t04"]],
    ["#Parkerat", ["t01", "t02"]],
    ["inget datum & !#Parkerat", ["t06", "t07", "t11", "t12"]],
    ["#Bygg \\& Riv", ["t07"]],
    ["(idag | imorgon) & !@Hem", ["t04", "t13"]],
    ["idag | imorgon & @Hem", ["t02", "t03", "t13"]],
  ])("%j selects %j", async (query, expected) => {
    const { where, params } = compileFilter(query, CONTEXT);
    const db = await getDatabase();
    const rows = await db.select<{ id: string }>(`SELECT t.id FROM tasks t WHERE ${where} ORDER BY t.id`, params);
    expect(rows.map((row) => row.id)).toEqual(expected);
  });
});

// The rows of a few terms in the fixture (none of them can be null for a task,
// so "!" is the complement within the open tasks); the rows of a query follow
// from its tree.
const TERM_ROWS: Record<string, string[]> = {
  inkorg: ["t01"],
  deadline: ["t03", "t06"],
  "inget projekt": ["t01", "t06", "t07", "t11", "t13"],
  "#Parkerat": ["t01", "t02"],
  idag: ["t02", "t03", "t13"],
  privat: without("t11", "t12"),
  "har bilaga": ["t07"],
};

function expectedRows(node: FilterNode): string[] {
  switch (node.typ) {
    case "term":
      return TERM_ROWS[node.text]!;
    case "inte": {
      const rows = expectedRows(node.del);
      return OPEN.filter((id) => !rows.includes(id));
    }
    default: {
      const left = expectedRows(node.vänster);
      const right = expectedRows(node.höger);
      return OPEN.filter((id) =>
        node.typ === "och" ? left.includes(id) && right.includes(id) : left.includes(id) || right.includes(id),
      );
    }
  }
}

const TOO_DEEP = "Filtret är för djupt nästlat.";

/** The query runs in the reads' list and count and selects the rows its tree says. */
async function expectRuns(query: string, expected = expectedRows(parseFilter(query))): Promise<void> {
  const rows = await loadFilterTasks(query, CONTEXT);
  expect(rows.map((row) => row.id).sort()).toEqual(expected);
  expect(await countFilterTasks(query, CONTEXT)).toBe(expected.length);
}

/** The largest n up to 400 for which `make(n)` validates. */
function deepestAccepted(make: (n: number) => string): number {
  let n = 0;
  while (n < 400 && validateFilter(make(n + 1), CONTEXT) === null) n++;
  return n;
}

describe("long and deep queries in the reads' statements", () => {
  it.each([" | ", " & "])("200 terms chained with %j", async (operator) => {
    const chained = (terms: string[]) =>
      Array.from({ length: 200 }, (_, i) => terms[i % terms.length]).join(operator);
    const query =
      operator === " | "
        ? chained(["inkorg", "#Parkerat", "idag", "har bilaga", "!privat"])
        : chained(["!deadline", "privat", "!inkorg", "!har bilaga"]);
    expect(expectedRows(parseFilter(query)).length).toBeGreaterThan(0);
    await expectRuns(query);
  });

  it.each([
    ["45 stacked !", "!".repeat(45) + "privat", ["t11", "t12"]],
    ["100 nested !( )", "!(".repeat(100) + "har bilaga" + ")".repeat(100), ["t07"]],
    ["500 parentheses", "(".repeat(500) + "inkorg" + ")".repeat(500), ["t01"]],
  ])("%s run", async (_, query, expected) => {
    await expectRuns(query, expected);
  });

  it("20,000 terms in one chain", async () => {
    const query = Array.from({ length: 20_000 }, (_, i) => (i % 2 ? "inkorg" : "deadline")).join(" | ");
    await expectRuns(query, ["t01", "t03", "t06"]);
  });

  // Nested shapes around the widest terms, which take most of SQLite's
  // parser stack and expression height: each nesting level adds one "!" or
  // one pair of parentheses (the last two shapes nest their first operand,
  // and the last one grows the expression tree by 63 levels a step).
  const SHAPES: [string, (n: number, term: string) => string][] = [
    ["! over &", (n, term) => "!(deadline & ".repeat(n) + term + ")".repeat(n)],
    ["! over |", (n, term) => "!(inkorg | ".repeat(n) + term + ")".repeat(n)],
    ["! first in &", (n, term) => "!(".repeat(n) + term + ") & deadline".repeat(n)],
    [
      "parentheses, & and | by turns",
      (n, term) =>
        Array.from({ length: n }, (_, i) => (i % 2 ? "deadline | (" : "inkorg & (")).join("") + term + ")".repeat(n),
    ],
    [
      "parentheses on the left",
      (n, term) =>
        "(".repeat(n) + term + Array.from({ length: n }, (_, i) => (i % 2 ? " | inkorg)" : " & !deadline)")).join(""),
    ],
    [
      "parentheses on the left, wide",
      (n, term) =>
        "(".repeat(n) +
        term +
        Array.from({ length: n }, (_, i) => (i % 2 ? " | inkorg" : " & !deadline").repeat(63) + ")").join(""),
    ],
  ];

  it.each(SHAPES.flatMap(([shape, make]) => ["privat", "har bilaga"].map((term) => [shape, term, make] as const)))(
    "%s: the deepest accepted nesting around %j runs, one more is refused",
    async (_, term, make) => {
      const deepest = deepestAccepted((n) => make(n, term));
      expect(deepest).toBeGreaterThanOrEqual(12);
      await expectRuns(make(deepest, term));
      expect(validateFilter(make(deepest + 1, term), CONTEXT)).toBe(TOO_DEEP);
    },
  );

  it("saved side by side, the deepest and the longest queries count as each does alone", async () => {
    const queries = [
      ...SHAPES.flatMap(([, make]) =>
        ["privat", "har bilaga"].map((term) => make(deepestAccepted((n) => make(n, term)), term)),
      ),
      "inkorg | #parkerat",
      // More values than one statement of counts binds.
      Array.from({ length: 12_000 }, (_, i) => (i % 2 ? "imorgon" : "igår")).join(" | "),
    ];
    for (const [i, query] of queries.entries()) {
      await run(
        "INSERT INTO filters (id, name, query, sort_index, created_at, updated_at) VALUES ($1, $1, $2, $1, $3, $3)",
        [`f${String(i).padStart(2, "0")}`, query, STAMP],
      );
    }
    try {
      const context = await loadFilterContext();
      const counted = await loadFiltersWithCounts();
      expect(counted.map((f) => f.query)).toEqual(queries);
      for (const filter of counted) {
        expect(filter.error).toBeNull();
        const alone = await countFilterTasks(filter.query, context);
        expect(alone).toBe((await loadFilterTasks(filter.query, context)).length);
        expect(filter.task_count).toBe(alone);
      }
      expect(counted.some((f) => f.task_count > 0)).toBe(true);
    } finally {
      await run("DELETE FROM filters");
    }
  }, 60_000);

  it("runs every random deep query that validates", async () => {
    const term = fc.constantFrom(...Object.keys(TERM_ROWS));
    // One step wraps the query so far; a query is a term wrapped step by step.
    const step = fc.oneof(
      fc.constant((e: string) => `!(${e})`),
      fc.tuple(term, fc.constantFrom(" & ", " | ")).map(([x, op]) => (e: string) => `${x}${op}(${e})`),
      fc.tuple(term, fc.constantFrom(" & ", " | ")).map(([x, op]) => (e: string) => `(${e})${op}${x}`),
      fc.tuple(term, term).map(([x, y]) => (e: string) => `${x} | ${y} & !(${e})`),
      fc
        .tuple(fc.array(term, { minLength: 1, maxLength: 80, size: "max" }), fc.constantFrom(" & ", " | "))
        .map(([xs, op]) => (e: string) => `(${e})${op}${xs.join(op)}`),
    );
    const query = fc
      .tuple(term, fc.array(step, { minLength: 1, maxLength: 90, size: "max" }))
      .map(([bottom, steps]) => steps.reduce((e, wrap) => wrap(e), bottom));
    const seen = { run: 0, refused: 0 };
    await fc.assert(
      fc.asyncProperty(query, async (text) => {
        const message = validateFilter(text, CONTEXT);
        if (message !== null) {
          expect(message).toBe(TOO_DEEP);
          seen.refused++;
        } else {
          await expectRuns(text);
          seen.run++;
        }
      }),
      { numRuns: 150 },
    );
    // Both sides of the limit were tried.
    expect(seen.run).toBeGreaterThan(10);
    expect(seen.refused).toBeGreaterThan(10);
  }, 120_000);
});
