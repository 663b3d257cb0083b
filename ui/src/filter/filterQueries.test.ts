// Compiled filters run against a small real database through the bridge host:
// each query must select exactly the expected tasks. Today is fixed in the
// context (Thursday 2026-08-13), so the rows do not depend on the clock.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { setTransport } from "../bridge";
import { startBridgeHost, type BridgeHost } from "../bridge/host";
import { getDatabase } from "../store/db";
import { compileFilter, type FilterContext } from "./filterLanguage";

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
