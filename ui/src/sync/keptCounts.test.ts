// The counts the database keeps as tasks are written (the views' by kind and
// date, the projects', the tags' open links) against the same counts taken
// from scratch, after seeded runs of writes through the store's own functions
// and the sync's apply, against the real native side. Every step is checked:
// the kept tables row for row against a grouping of the tasks, and what the
// sidebar reads against the lists and full scans, saved filters counted from
// the kept counts among them.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { applyRemoteChanges, type BackendChange } from "./apply";
import { closeHost, HERE, openHost, sql, THERE } from "../test/testRows";
import type { BridgeHost } from "../bridge/host";
import { addDays } from "../store/dates";
import { getDatabase, todayLocal } from "../store/db";
import { moveTaskToInbox, moveTaskToProject } from "../store/moves";
import { purgeTask } from "../store/purge";
import { loadProjects } from "../store/reads";
import { loadSidebar } from "../store/sidebar";
import { setSetting } from "../store/settings";
import { addTaskTag, createFilter, createProject, createTag, removeTaskTag, trashProject } from "../store/structure";
import { createTask, patchTask, setTaskCompleted, setTaskDeadline, setTaskTitle, setTaskWhen } from "../store/tasks";
import { emptyTrash, restoreProject, restoreTask, trashTask } from "../store/trash";
import { openTest, visibilityTest } from "../store/views";
import { expectFilterCountsOfLists, expectTagCountsOfScan, expectViewCountsOfLists } from "../test/countChecks";
import { seededRandom } from "./testing/seeded";

let host: BridgeHost;

beforeAll(async () => {
  host = await openHost();
  await setSetting("sync.device_id", HERE);
});

afterAll(() => closeHost(host));

/** The seeded generator's draws, so that a failing run can be replayed. */
function generator(seed: number) {
  const next = seededRandom(seed);
  return {
    below: (n: number) => Math.floor(next() * n),
    pick<T>(items: readonly T[]): T {
      return items[Math.floor(next() * items.length)]!;
    },
  };
}
type Generator = ReturnType<typeof generator>;

/** What a run works on: its projects and tags, and the ids of its tasks, live or gone. */
interface World {
  projects: string[];
  tags: string[];
  tasks: string[];
  remote: number;
}

let version = 0;
/** A change from another device, later than any written here. */
function remote(entityId: string, field: string, value: string | null, entityType = "task"): BackendChange {
  version += 1;
  const at = new Date(Date.UTC(2099, 0, 1) + version * 1000).toISOString().replace(/\.\d+Z$/, "Z");
  return { entity_type: entityType, entity_id: entityId, field, value, occurred_at: at, device_id: THERE, version };
}

const day = (g: Generator) => addDays(todayLocal(), g.pick([-2, -1, 0, 1, 2]));
const someTask = (g: Generator, w: World) => g.pick(w.tasks);

// The writes a run is made of, each through the function the page or the
// sync uses for it; a write on a task that is gone does nothing or fails,
// as it would for the page, and the counts must hold either way.
const STEPS: readonly [string, number, (g: Generator, w: World) => Promise<unknown>][] = [
  [
    "create",
    4,
    async (g, w) => {
      const view = g.pick(["inbox", "today", "upcoming", "anytime", "someday", null]);
      const projectId = g.below(2) === 0 ? null : g.pick(w.projects);
      const tagIds = g.below(3) === 0 ? [g.pick(w.tags)] : [];
      const id = await createTask(view, { projectId, tagIds, ...(view === "upcoming" ? { whenDate: day(g) } : {}) });
      w.tasks.push(id);
      if (g.below(3) > 0) await setTaskTitle(id, `Uppgift ${w.tasks.length}`);
    },
  ],
  ["title", 1, (g, w) => setTaskTitle(someTask(g, w), g.below(2) === 0 ? "" : "Namn")],
  ["tick", 4, (g, w) => setTaskCompleted(someTask(g, w), true)],
  ["untick", 2, (g, w) => setTaskCompleted(someTask(g, w), false)],
  ["cancel or uncancel", 1, (g, w) => patchTask(someTask(g, w), { canceled_at: g.below(2) === 0 ? null : "2026-05-01T08:00:00Z" })],
  [
    "plan",
    2,
    (g, w) =>
      g.below(3) === 0
        ? setTaskWhen(someTask(g, w), g.pick(["anytime", "someday"]))
        : setTaskWhen(someTask(g, w), "scheduled", day(g)),
  ],
  ["deadline", 2, (g, w) => setTaskDeadline(someTask(g, w), g.below(3) === 0 ? null : day(g))],
  ["move to a project", 2, (g, w) => moveTaskToProject(someTask(g, w), g.pick(w.projects))],
  ["move to the inbox", 1, (g, w) => moveTaskToInbox(someTask(g, w))],
  ["trash", 2, (g, w) => trashTask(someTask(g, w))],
  ["restore", 2, (g, w) => restoreTask(someTask(g, w))],
  ["purge", 1, (g, w) => purgeTask(someTask(g, w))],
  ["tag", 2, (g, w) => addTaskTag(someTask(g, w), g.pick(w.tags))],
  ["untag", 1, (g, w) => removeTaskTag(someTask(g, w), g.pick(w.tags))],
  ["trash a project", 1, (g, w) => trashProject(g.pick(w.projects))],
  ["restore a project", 1, (g, w) => restoreProject(g.pick(w.projects))],
  ["empty the trash", 1, () => emptyTrash()],
  [
    "sync: a task created elsewhere, untitled or not",
    2,
    async (g, w) => {
      const id = `fjärr-${++w.remote}`;
      const rows = [remote(id, "created", "1"), remote(id, "sort_index", "a0")];
      if (g.below(2) === 0) rows.push(remote(id, "title", "Därifrån"));
      if (g.below(2) === 0) rows.push(remote(id, "project_id", g.pick(w.projects)));
      if (g.below(2) === 0) rows.push(remote(id, "when_type", "scheduled"), remote(id, "when_date", day(g)));
      await applyRemoteChanges(rows, false);
      w.tasks.push(id);
    },
  ],
  [
    "sync: a field of a task changed elsewhere",
    3,
    (g, w) => {
      const [field, value] = g.pick([
        ["completed_at", "2099-01-01T00:00:00Z"],
        ["completed_at", null],
        ["deleted_at", "2099-01-01T00:00:00Z"],
        ["deleted_at", null],
        ["canceled_at", null],
        ["project_id", g.pick(w.projects)],
        ["project_id", null],
        ["title", g.pick(["", "Ändrad"])],
        ["when_date", day(g)],
        ["deadline", day(g)],
      ] as const);
      return applyRemoteChanges([remote(someTask(g, w), field, value)], false);
    },
  ],
  ["sync: a task purged elsewhere", 1, (g, w) => applyRemoteChanges([remote(someTask(g, w), "purged", "1")], false)],
];

const WEIGHTED = STEPS.flatMap((step) => Array.from({ length: step[1] }, () => step));

// The kept tables and the same counts grouped from the tasks themselves.
const KEPT_VIEWS =
  "SELECT list, when_type, when_date, deadline, tasks FROM view_task_counts ORDER BY list, when_type, when_date, deadline";
const SCRATCH_VIEWS =
  "SELECT 'logbook' AS list, NULL AS when_type, NULL AS when_date, NULL AS deadline, " +
  "(SELECT COUNT(*) FROM tasks NOT INDEXED WHERE completed_at IS NOT NULL AND deleted_at IS NULL) AS tasks " +
  "UNION ALL SELECT 'open', when_type, when_date, deadline, COUNT(*) FROM tasks NOT INDEXED " +
  `WHERE ${openTest()} GROUP BY when_type, when_date, deadline ORDER BY 1, 2, 3, 4`;
const KEPT_PROJECTS = "SELECT project_id, tasks, done FROM project_task_counts WHERE tasks <> 0 ORDER BY project_id";
const SCRATCH_PROJECTS =
  "SELECT project_id, COUNT(*) AS tasks, COUNT(completed_at) AS done FROM tasks NOT INDEXED " +
  "WHERE project_id IS NOT NULL AND deleted_at IS NULL AND canceled_at IS NULL GROUP BY project_id ORDER BY project_id";
const KEPT_TAGS = "SELECT tag_id, open_tasks FROM tag_open_counts WHERE open_tasks <> 0 ORDER BY tag_id";
const SCRATCH_TAGS =
  "SELECT tt.tag_id, COUNT(*) AS open_tasks FROM task_tags tt JOIN tasks t NOT INDEXED ON t.id = tt.task_id " +
  `WHERE ${openTest("t")} GROUP BY tt.tag_id ORDER BY tt.tag_id`;
// What the sidebar shows, as each task row was once read for it.
const SCANNED_PROJECTS =
  "SELECT p.id, " +
  "(SELECT COUNT(*) FROM tasks t NOT INDEXED WHERE t.project_id = p.id AND t.deleted_at IS NULL " +
  `AND t.canceled_at IS NULL AND ${visibilityTest("t")}) AS task_total, ` +
  "(SELECT COUNT(*) FROM tasks t NOT INDEXED WHERE t.project_id = p.id AND t.deleted_at IS NULL " +
  `AND t.canceled_at IS NULL AND t.completed_at IS NOT NULL AND ${visibilityTest("t")}) AS task_done ` +
  "FROM projects p WHERE p.deleted_at IS NULL AND p.completed_at IS NULL AND p.canceled_at IS NULL " +
  "ORDER BY p.sort_index, p.id";

async function checkAll(after: string): Promise<void> {
  const db = await getDatabase();
  const both = async (kept: string, scratch: string) => [await db.select(kept), await db.select(scratch)];
  const [views, viewsScratch] = await both(KEPT_VIEWS, SCRATCH_VIEWS);
  expect(views, `view counts after ${after}`).toEqual(viewsScratch);
  const [projects, projectsScratch] = await both(KEPT_PROJECTS, SCRATCH_PROJECTS);
  expect(projects, `project counts after ${after}`).toEqual(projectsScratch);
  const [tags, tagsScratch] = await both(KEPT_TAGS, SCRATCH_TAGS);
  expect(tags, `tag counts after ${after}`).toEqual(tagsScratch);

  await expectViewCountsOfLists(after);
  const scanned = (await db.select<{ id: string; task_total: number; task_done: number }>(SCANNED_PROJECTS)).map((p) => [
    p.id,
    p.task_total,
    p.task_done,
  ]);
  expect((await loadProjects()).map((p) => [p.id, p.task_total, p.task_done]), `projects after ${after}`).toEqual(scanned);
  // The sidebar, kept across the steps, reads only the projects changed since its last read.
  expect((await loadSidebar()).projects.map((p) => [p.id, p.task_total, p.task_done]), `sidebar after ${after}`).toEqual(
    scanned,
  );
  await expectTagCountsOfScan(after);
  // A filter naming a project in the trash is refused, and counts nothing.
  await expectFilterCountsOfLists(after);
}

describe("the counts kept by the database", () => {
  it.each([1, 2, 3])("equal the counts from scratch after every write of seeded run %i", { timeout: 120_000 }, async (seed) => {
    await sql("DELETE FROM filters");
    const g = generator(seed);
    const w: World = { projects: [], tags: [], tasks: [], remote: 0 };
    for (let i = 0; i < 3; i++) w.projects.push(await createProject(null, `Projekt${seed}x${i}`));
    for (let i = 0; i < 2; i++) w.tags.push(await createTag(`tagg${seed}x${i}`));
    // Counted from the kept counts (a tag, a project, dates alone) and from the rows.
    await createFilter("Taggad", `#tagg${seed}x0`);
    await createFilter("Taggad och öppen", `#tagg${seed}x1 & ej avklarad`);
    await createFilter("Projektet", `@Projekt${seed}x1`);
    await createFilter("Datum", "idag | (deadline & !inkorg) | -1 dagar");
    await createFilter("Inget datum", "inget datum & ingen deadline");
    await createFilter("I projekt eller idag", `@Projekt${seed}x0 | idag`);
    for (let i = 0; i < 4; i++) await STEPS[0]![2](g, w);
    // A write the database refuses (a task moved to a project emptied from
    // the trash, say) is rolled back whole, and the counts must hold all the
    // same; most writes land.
    const refused: string[] = [];
    for (let step = 0; step < 100; step++) {
      const [name, , write] = g.pick(WEIGHTED);
      await write(g, w).catch((error: unknown) => refused.push(`${name}: ${String(error)}`));
      await checkAll(`step ${step} (${name})`);
    }
    expect(refused.length, refused.join("\n")).toBeLessThan(10);
  });
});
