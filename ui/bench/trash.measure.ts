/// <reference types="node" />
// Benchmark: emptying the trash at 100,000 tasks, 2,000 of them in the trash
// (with their checklist items, comments and tags) and 20 trashed projects,
// through the real database service of the bridge host. Prints the time of
// each emptying and the median, and the time an edit from the other window
// (the quick-entry panel) sent while the emptying runs took to be answered:
// it must succeed, not fail on a locked database.
// Run with: cd ui && VIMRA_BRIDGE_HOST=… npm run bench

import { afterAll, describe, it } from "vitest";
import { setTransport } from "../src/bridge";
import { startBridgeHost, type BridgeHost } from "../src/bridge/host";
import { getDatabase } from "../src/store/db";
import { emptyTrash } from "../src/store/trash";

const TASKS = 100_000;
const TRASHED_EVERY = 100; // 1 %, and the tasks of the 20 trashed projects
const RUNS = 3;

const numbers = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $1) ";
const STAMP = "2026-01-01T00:00:00Z";

function seedStatements(): [string, unknown[]][] {
  const projects = TASKS / 50;
  return [
    [
      numbers +
        "INSERT INTO projects (id, name, sort_index, deleted_at, created_at, updated_at) " +
        "SELECT printf('p%05d', i), printf('Projekt %d', i), printf('d%04d', i), " +
        "CASE WHEN i % 100 = 0 THEN $2 END, $2, $2 FROM n",
      [projects, STAMP],
    ],
    [
      numbers +
        "INSERT INTO tasks (id, project_id, title, when_type, sort_index, deleted_at, created_at, updated_at) " +
        "SELECT printf('t%07d', i), printf('p%05d', i % $3), printf('Uppgift %d', i), 'anytime', " +
        "printf('e%05d', i), CASE WHEN i % $4 = $4 - 1 OR (i % $3) % 100 = 0 THEN $2 END, $2, $2 FROM n",
      [TASKS, STAMP, projects, TRASHED_EVERY],
    ],
    [
      numbers +
        "INSERT INTO tags (id, name, sort_index, created_at, updated_at) " +
        "SELECT printf('g%02d', i), printf('tagg%d', i), printf('c%03d', i), $2, $2 FROM n",
      [20, STAMP],
    ],
    [
      "INSERT INTO task_tags (task_id, tag_id) SELECT id, printf('g%02d', CAST(substr(id, 2) AS INTEGER) % 20) " +
        "FROM tasks WHERE CAST(substr(id, 2) AS INTEGER) % 3 = 0",
      [],
    ],
    [
      "INSERT INTO checklist_items (id, task_id, title, sort_index, created_at, updated_at) " +
        "SELECT 'k' || id, id, 'punkt', 'a0', $1, $1 FROM tasks WHERE CAST(substr(id, 2) AS INTEGER) % 5 = 0",
      [STAMP],
    ],
    [
      "INSERT INTO comments (id, task_id, body, written_at, created_at, updated_at) " +
        "SELECT 'c' || id, id, 'inlägg', $1, $1, $1 FROM tasks WHERE CAST(substr(id, 2) AS INTEGER) % 10 = 0",
      [STAMP],
    ],
  ];
}

let host: BridgeHost | undefined;
afterAll(async () => {
  setTransport(null);
  await host?.close();
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

describe("emptying the trash", () => {
  it(`at ${TASKS.toLocaleString("en")} tasks`, async () => {
    host = await startBridgeHost();
    setTransport(host.transport("main"));
    const db = await getDatabase();
    const panel = host.transport("quickentry");
    await panel.invoke("sql:load", { db: db.name });
    const emptying: number[] = [];
    const edits: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      for (const table of ["comments", "checklist_items", "task_tags", "tasks", "tags", "projects", "change_queue"]) {
        await db.execute(`DELETE FROM ${table}`);
      }
      for (const [query, values] of seedStatements()) await db.execute(query, values);
      const [trash] = await db.select<{ n: number }>("SELECT COUNT(*) AS n FROM tasks WHERE deleted_at IS NOT NULL");

      // The panel edits a live task while the emptying's transaction runs.
      let edit: Promise<void> | null = null;
      const page = host.transport("main");
      setTransport({
        ...page,
        invoke: (cmd, args) => {
          const answer = page.invoke(cmd, args);
          if (cmd === "sql:batch" && edit === null) {
            edit = (async () => {
              await new Promise((resolve) => setTimeout(resolve, 30));
              const editStarted = performance.now();
              await panel.invoke("sql:execute", {
                db: db.name,
                query: "UPDATE tasks SET title = 'ändrad' WHERE id = 't0000001'",
                values: [],
              });
              edits.push(performance.now() - editStarted);
            })();
          }
          return answer;
        },
      });
      const started = performance.now();
      const done = emptyTrash();
      await done;
      emptying.push(performance.now() - started);
      await edit;
      setTransport(page);
      console.log(
        `run ${run + 1}: ${trash!.n} tasks in the trash emptied in ${emptying.at(-1)!.toFixed(0)} ms; ` +
          `the panel's edit answered after ${edits.at(-1)!.toFixed(0)} ms`,
      );
    }
    console.log(`median: emptying ${median(emptying).toFixed(0)} ms, concurrent edit ${median(edits).toFixed(0)} ms`);
  }, 600_000);
});
