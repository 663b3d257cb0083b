/// <reference types="node" />
// Benchmark: the fixed views' list queries, opening a project of 1,000 tasks
// and the sidebar's counts on databases of 1,000, 10,000 and 100,000 tasks,
// through the real database service of the bridge host. Prints, per size,
// the median time of each view's whole list and of its first page
// (projection and tags included) with the query plan of each statement,
// marking those that scan `tasks` without an index; then, each measured
// interleaved with its anchor in the same loop:
//   - opening the project: the reads before its first page is in hand, as the
//     main window sends them now (the view counts, the project's head and its
//     first page together) and as it did before (five reads in a row, the
//     last the whole list), against a fixed view's first page of the same
//     size with the view counts;
//   - the sidebar's counts, each kind alone and all four together as the main
//     window sends them, against a plain COUNT(*) of the tasks.
// Run with: cd ui && VIMRA_BRIDGE_HOST=… npm run bench
// VIMRA_BENCH_SIZES (say "100000") measures those sizes only, and
// VIMRA_BENCH_PART=sidebar only the sidebar's counts.

import { afterAll, describe, it } from "vitest";
import { setTransport, type Transport } from "../src/bridge";
import { startBridgeHost, type BridgeHost } from "../src/bridge/host";
import { getDatabase, todayLocal } from "../src/store/db";
import { loadCounts, loadSidebar } from "../src/store/sidebar";
import {
  countProjectDone,
  loadFiltersWithCounts,
  loadProject,
  loadProjectHead,
  loadProjectHeadings,
  loadProjects,
  loadProjectTasks,
  loadTags,
} from "../src/store/reads";
import {
  COUNTS_STATEMENT,
  loadProjectTasksPage,
  loadTrashItems,
  loadViewCounts,
  loadViewTasks,
  loadViewTasksPage,
  VIEW_PAGE_SIZE,
  type ListViewId,
} from "../src/store/views";
import { BIG, BIG_TASKS, seedStatements } from "./viewsSeed";

const SIZES = process.env.VIMRA_BENCH_SIZES
  ? process.env.VIMRA_BENCH_SIZES.split(",").map(Number)
  : [1_000, 10_000, 100_000];
const SIDEBAR_ONLY = process.env.VIMRA_BENCH_PART === "sidebar";
const LIST_VIEWS: ListViewId[] = ["inbox", "today", "upcoming", "anytime", "someday", "logbook"];

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
}

/**
 * Runs the works one after the other, `runs` rounds (after one round
 * unmeasured), each round in the same order: whatever the machine does in the
 * meantime falls on all of them alike. Gives each work's times; a work that
 * answers a number has timed itself.
 */
async function interleaved(runs: number, works: Record<string, () => Promise<unknown>>): Promise<Record<string, number[]>> {
  const times: Record<string, number[]> = Object.fromEntries(Object.keys(works).map((name) => [name, []]));
  for (let r = -1; r < runs; r++) {
    for (const [name, work] of Object.entries(works)) {
      const start = performance.now();
      const own = await work();
      if (r >= 0) times[name]!.push(typeof own === "number" ? own : performance.now() - start);
    }
  }
  return times;
}

const figure = (values: number[]) =>
  `${median(values).toFixed(1).padStart(7)} ms (p90 ${percentile(values, 90).toFixed(1).padStart(6)})`;

async function timed(runs: number, work: () => Promise<unknown>): Promise<number> {
  await work();
  const times: number[] = [];
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    await work();
    times.push(performance.now() - start);
  }
  return median(times);
}

// How `tasks` itself is read, and any sort the index does not give; the
// correlated lookups of the projection all go by primary key or index.
const TASKS_READ = /^(SCAN|SEARCH) (t|tasks)\b|TEMP B-TREE/;

async function plan(query: string, params: readonly unknown[], shown: RegExp = TASKS_READ): Promise<string> {
  const db = await getDatabase();
  const rows = await db.select<{ detail: string }>(`EXPLAIN QUERY PLAN ${query}`, params);
  return rows
    .map((r) => r.detail.trim())
    .filter((d) => shown.test(d))
    .join("; ");
}

// The selects that `work` sends, caught on their way to the host.
let caught: { query: string; values: unknown[] }[] | null = null;
async function statementsOf(work: () => Promise<unknown>): Promise<{ query: string; values: unknown[] }[]> {
  caught = [];
  try {
    await work();
    return caught;
  } finally {
    caught = null;
  }
}
function catching(transport: Transport): Transport {
  return {
    ...transport,
    invoke(cmd, args) {
      if (caught && cmd === "sql:select") caught.push({ query: String(args?.query), values: (args?.values as unknown[]) ?? [] });
      return transport.invoke(cmd, args);
    },
  };
}

/** Whether the plan reads the whole `tasks` table (as `t` or by name) rather than through an index. */
function scansTasks(detail: string): boolean {
  return /SCAN (t|tasks)( |;|$)/.test(detail) && !/SCAN (t|tasks) USING/.test(detail);
}

describe("views", () => {
  let host: BridgeHost | null = null;
  afterAll(async () => {
    setTransport(null);
    await host?.close();
  });

  for (const size of SIZES) {
    it(`${size} tasks`, { timeout: 600_000 }, async () => {
      if (host === null) {
        host = await startBridgeHost();
        setTransport(catching(host.transport("main")));
      }
      const db = await getDatabase();
      for (const table of ["checklist_items", "task_tags", "tasks", "headings", "projects", "tags", "areas", "filters"]) {
        await db.execute(`DELETE FROM ${table}`);
      }
      for (const [query, params] of seedStatements(size, todayLocal())) await db.execute(query, params);

      const runs = size >= 100_000 ? 5 : 15;
      const lines: string[] = [`[mätning] ${size} uppgifter`];
      for (const view of SIDEBAR_ONLY ? [] : LIST_VIEWS) {
        let rows = 0;
        const ms = await timed(runs, async () => {
          rows = (await loadViewTasks(view)).length;
        });
        const first = await timed(runs * 2, () => loadViewTasksPage(view));
        // The list's last page, after a cursor taken by reading all the rest.
        const { next } = await loadViewTasksPage(view, null, Math.max(1, rows - VIEW_PAGE_SIZE));
        const late = await timed(runs * 2, () => loadViewTasksPage(view, next));
        const [listQuery] = await statementsOf(() => loadViewTasks(view));
        const detail = await plan(listQuery!.query, listQuery!.values);
        lines.push(
          `  ${view.padEnd(9)} ${ms.toFixed(1).padStart(8)} ms  ${String(rows).padStart(6)} rader` +
            `  första ${VIEW_PAGE_SIZE}: ${first.toFixed(1).padStart(5)} ms  sista: ${late.toFixed(1).padStart(5)} ms` +
            `${scansTasks(detail) ? "  UTAN INDEX" : ""}  plan: ${detail}`,
        );
      }
      // Opening the project of 1,000 tasks until its first rows are in hand.
      if (!SIDEBAR_ONLY) {
        const opening = await interleaved(runs * 4, {
          now: () => Promise.all([loadViewCounts(), loadProjectHead(BIG), loadProjectTasksPage(BIG)]),
          before: async () => {
            await loadViewCounts();
            await loadProject(BIG);
            await loadProjectHeadings(BIG);
            await countProjectDone(BIG);
            await loadProjectTasks(BIG);
          },
          view: () => Promise.all([loadViewCounts(), loadViewTasksPage("anytime")]),
        });
        lines.push(
          `  öppna projektet (${BIG_TASKS} uppgifter) till första sidan: nu ${figure(opening.now!)}, ` +
            `som förut ${figure(opening.before!)}; ankare, "När som helst" till första sidan ${figure(opening.view!)}`,
        );
      }

      // The sidebar's counts, interleaved with a plain count of the tasks:
      // each kind read anew; all four read anew together; what the main
      // window reads after a load that follows a change to one task (ticked
      // or unticked by turns), and after one that changed nothing.
      const mainWindowReads = () => Promise.all([loadCounts(), loadSidebar()]);
      let ticked = false;
      const counting = await interleaved(runs * 4, {
        anchor: () => db.select("SELECT COUNT(*) AS n FROM tasks"),
        views: loadViewCounts,
        projects: loadProjects,
        tags: loadTags,
        filters: loadFiltersWithCounts,
        sidebar: () => Promise.all([loadViewCounts(), loadProjects(), loadTags(), loadFiltersWithCounts()]),
        changed: async () => {
          ticked = !ticked;
          await db.execute("UPDATE tasks SET completed_at = $1 WHERE id = 's00001'", [ticked ? "2026-01-02T00:00:00Z" : null]);
          const start = performance.now();
          await mainWindowReads();
          return performance.now() - start;
        },
        unchanged: mainWindowReads,
      });
      const countPlan = await plan(COUNTS_STATEMENT, [todayLocal()]);
      // Each count's index once, and whether any reads rows of `tasks`.
      const indexes = (detail: string) => [...new Set(detail.match(/INDEX \w+/g) ?? [])].map((i) => i.slice(6));
      const readsRows = (detail: string) => /(SEARCH|SCAN) (t|tasks) (?!USING COVERING)/.test(detail);
      lines.push(
        `  räknare   ${figure(counting.views!)}  ${readsRows(countPlan) ? "LÄSER RADER  " : ""}` +
          `index: ${indexes(countPlan).join(", ")}`,
      );
      for (const [name, read, label] of [
        ["projects", loadProjects, "projekt"],
        ["tags", loadTags, "taggar"],
        ["filters", loadFiltersWithCounts, "filter"],
      ] as const) {
        const detail = (await Promise.all((await statementsOf(read)).map((q) => plan(q.query, q.values, /SCAN|SEARCH/)))).join("; ");
        lines.push(
          `  ${label.padEnd(9)} ${figure(counting[name]!)}  ${readsRows(detail) ? "LÄSER RADER  " : ""}` +
            `index: ${indexes(detail).join(", ")}`,
        );
      }
      lines.push(
        `  sidopanel ${figure(counting.sidebar!)}  (räknare, projekt, taggar, filter, alla lästa på nytt, sända tillsammans)`,
        `  huvudfönstrets läsning efter en ändrad uppgift ${figure(counting.changed!)}, ` +
          `när inget ändrats ${figure(counting.unchanged!)}; ankare, SELECT COUNT(*) FROM tasks ${figure(counting.anchor!)}`,
      );
      let trashed = 0;
      const trash = await timed(runs, async () => {
        trashed = (await loadTrashItems()).length;
      });
      const [trashQuery] = await statementsOf(loadTrashItems);
      lines.push(
        `  papperskorg ${trash.toFixed(1).padStart(6)} ms  ${String(trashed).padStart(6)} rader  plan: ` +
          (await plan(trashQuery!.query, trashQuery!.values, /SCAN|SEARCH|TEMP B-TREE/)),
      );
      console.log(lines.join("\n"));
    });
  }
});
