/// <reference types="node" />
// Benchmark: emptying the trash at 100,000 tasks, 2,000 of them in the trash
// (with their checklist items, comments and tags) and 20 trashed projects
// with three headings each, through the real database service of the bridge
// host. While the emptying runs, the other window (the quick-entry panel)
// adds a task every 20 ms, and each of its writes is timed until answered: it
// must succeed, not fail on a locked database, and wait at most for one of
// the emptying's writes. The anchor is the same write with no emptying
// running, taken in the same run just before. Prints per run the emptying's
// time and the panel's waits (median and longest, and their number), and the
// medians over the runs.
// Run with: cd ui && VIMRA_BRIDGE_HOST=… npm run bench

import { afterAll, describe, it } from "vitest";
import { setTransport } from "../src/bridge";
import { startBridgeHost, type BridgeHost } from "../src/bridge/host";
import { getDatabase } from "../src/store/db";
import { EMPTYING_BATCH, emptyTrash } from "../src/store/trash";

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
        "INSERT INTO headings (id, project_id, name, sort_index, deleted_at, created_at, updated_at) " +
        "SELECT printf('h%06d', i), printf('p%05d', i / 3), printf('Rubrik %d', i), printf('c%03d', i % 3), " +
        "CASE WHEN (i / 3) % 100 = 0 THEN $2 END, $2, $2 FROM n",
      [projects * 3, STAMP],
    ],
    [
      numbers +
        "INSERT INTO tasks (id, project_id, heading_id, title, when_type, sort_index, deleted_at, created_at, updated_at) " +
        "SELECT printf('t%07d', i), printf('p%05d', i % $3), CASE WHEN i % 2 = 0 THEN printf('h%06d', (i % $3) * 3 + i % 3) END, " +
        "printf('Uppgift %d', i), 'anytime', " +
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
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const PANEL_EVERY_MS = 20;

describe("emptying the trash", () => {
  it(`at ${TASKS.toLocaleString("en")} tasks`, async () => {
    host = await startBridgeHost();
    // The emptying's writes, each timed from sending to its answer: the
    // longest is about how long another window's write can wait.
    const page = host.transport("main");
    let writesNow: number[] = [];
    setTransport({
      ...page,
      invoke: async (cmd, args) => {
        const started = performance.now();
        try {
          return await page.invoke(cmd, args);
        } finally {
          if (cmd === "sql:batch") writesNow.push(performance.now() - started);
        }
      },
    });
    const db = await getDatabase();
    const panel = host.transport("quickentry");
    await panel.invoke("sql:load", { db: db.name });
    let added = 0;
    // The panel's write: one new task, as the panel adds it.
    const panelWrite = async (): Promise<number> => {
      const started = performance.now();
      await panel.invoke("sql:execute", {
        db: db.name,
        query:
          "INSERT INTO tasks (id, title, when_type, sort_index, created_at, updated_at) VALUES ($1, 'Från panelen', 'inbox', 'a0', $2, $2)",
        values: [`panel-${added++}`, STAMP],
      });
      return performance.now() - started;
    };
    const emptying: number[] = [];
    const waits: number[] = [];
    const idle: number[] = [];
    const longestWrite: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      for (const table of [
        "comments",
        "checklist_items",
        "task_tags",
        "tasks",
        "headings",
        "tags",
        "projects",
        "change_queue",
        "field_clock",
      ]) {
        await db.execute(`DELETE FROM ${table}`);
      }
      for (const [query, values] of seedStatements()) await db.execute(query, values);
      const [trash] = await db.select<{ n: number }>("SELECT COUNT(*) AS n FROM tasks WHERE deleted_at IS NOT NULL");

      // The anchor: the same writes, one every 20 ms, with nothing else running.
      const idleNow: number[] = [];
      for (let k = 0; k < 20; k++) {
        idleNow.push(await panelWrite());
        await sleep(PANEL_EVERY_MS);
      }

      // The panel writes every 20 ms while the emptying runs.
      let running = true;
      const waitsNow: number[] = [];
      writesNow = [];
      const panelLoop = (async () => {
        while (running) {
          waitsNow.push(await panelWrite());
          await sleep(PANEL_EVERY_MS);
        }
      })();
      const started = performance.now();
      await emptyTrash();
      emptying.push(performance.now() - started);
      running = false;
      const own = writesNow;
      longestWrite.push(Math.max(...own));
      await panelLoop;
      waits.push(...waitsNow);
      idle.push(...idleNow);
      console.log(
        `run ${run + 1}: ${trash!.n} tasks in the trash emptied in ${emptying.at(-1)!.toFixed(0)} ms ` +
          `(${Math.ceil(trash!.n / EMPTYING_BATCH)} writes of tasks and one of the rest, ${own.length} in all, ` +
          `the longest ${Math.max(...own).toFixed(0)} ms); the panel's ${waitsNow.length} ` +
          `writes meanwhile answered after median ${median(waitsNow).toFixed(1)} ms, longest ${Math.max(...waitsNow).toFixed(1)} ms; ` +
          `with nothing running median ${median(idleNow).toFixed(1)} ms, longest ${Math.max(...idleNow).toFixed(1)} ms`,
      );
    }
    console.log(
      `over ${RUNS} runs: emptying median ${median(emptying).toFixed(0)} ms, its longest write median ` +
        `${median(longestWrite).toFixed(0)} ms; the panel's write during it ` +
        `median ${median(waits).toFixed(1)} ms, longest ${Math.max(...waits).toFixed(1)} ms (${waits.length} writes); ` +
        `anchor, the same write with nothing running: median ${median(idle).toFixed(1)} ms, ` +
        `longest ${Math.max(...idle).toFixed(1)} ms (${idle.length} writes)`,
    );
  }, 600_000);
});
