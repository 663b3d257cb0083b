/// <reference types="node" />
// Test support: a seeded driver of random interleavings on several devices of
// one user against one fake backend service. Each seed plays a run of edits
// (tasks made, renamed, moved, trashed and restored, deleted for good,
// completed, repeating tasks completed, comments, sections, projects,
// checklist items; tags made, typed or imported, renamed, trashed and
// restored under a few names, so that two devices give two tags one name;
// flagged mails and captures, which every device makes under the same id,
// deleted for good and brought in again), syncs of every kind (full, push
// only, pull only, two devices at once, edits made while a sync runs) and
// clock settings (equal, frozen so that devices tie, skewed per device), then
// syncs every device until nothing is left and checks:
//
// - every device holds the same rows;
// - every change queue is empty, and no sync reported an error;
// - every field of every row the run touched equals the winner of the
//   service's log under the field clock (a later time wins, a tie goes to the
//   greater device id), a pointer at a row deleted for good reading as none,
//   a tag merged into another as that one, and a row made again after a purge
//   taking no change older than its creation;
// - every task, project, area or tag whose last creation came after its last
//   purge under the field clock still exists, and none whose purge came last;
// - no comment, checklist item or attachment reached the service whose task
//   never did (it was deleted for good before it was sent).
//
// The devices live across seeds; each seed makes rows of its own. Never
// imported by the page.

import { vi } from "vitest";
import type { BackendChange } from "../apply";
import { type Device, type Fakes, startDevice, startTestFakes, type StartedFakes, syncedState } from "./devices";
import { seededRandom } from "./seeded";

export interface World {
  fakes: Fakes;
  devices: Device[];
  close(): Promise<void>;
}

/** Device ids in ascending order: a tie in time goes to the later device of the list. */
const DEVICE_IDS = ["enhet-a", "enhet-b", "enhet-c"];

/** Three devices signed in as one user against one set of fakes. */
export async function startWorld(): Promise<World> {
  const started: StartedFakes = await startTestFakes();
  const devices: Device[] = [];
  try {
    for (const [i, id] of DEVICE_IDS.entries()) {
      const device = await startDevice(started.fakes, "abc"[i]!);
      devices.push(device);
      await device.settings.setSetting("sync.device_id", id);
      await device.settings.storeAccount(started.fakes.state.user.id, "Test Testsson");
    }
  } catch (error) {
    for (const device of devices) await device.close();
    await started.close();
    throw error;
  }
  return {
    fakes: started.fakes,
    devices,
    async close() {
      for (const device of devices) await device.close();
      await started.close();
    },
  };
}

export interface SeedResult {
  seed: number;
  /** What went wrong; empty when every device converged on the log's winners. */
  problems: string[];
  /** The steps played, for reading a failed seed. */
  trace: string[];
}

/** The seeded generator's draws: the same seed plays the same steps. */
function generator(seed: number) {
  const next = seededRandom(seed);
  return {
    next,
    int: (n: number) => Math.floor(next() * n),
    chance: (p: number) => next() < p,
    /** One of the list, more often one of its last three: devices meet on the same rows. */
    pick<T>(list: readonly T[]): T | undefined {
      if (list.length === 0) return undefined;
      const from = next() < 0.6 ? Math.max(0, list.length - 3) : 0;
      return list[from + Math.floor(next() * (list.length - from))];
    },
    word(): string {
      const letters = "abcdeåäöxyz ";
      let text = "";
      for (let i = 1 + Math.floor(next() * 5); i > 0; i -= 1) text += letters[Math.floor(next() * letters.length)];
      return text;
    },
  };
}

type Rng = ReturnType<typeof generator>;

/** The rows a seed made, by kind. */
interface Made {
  tasks: string[];
  projects: string[];
  headings: string[];
  tags: string[];
  comments: string[];
  items: string[];
}

interface Run {
  seed: number;
  rng: Rng;
  devices: Device[];
  made: Made;
  trace: string[];
  problems: string[];
  /** The run's clock: every device's time is this plus its skew, in ms. */
  now: number;
  skew: number[];
  /** Steps left during which the clock stands still (devices tie). */
  frozen: number;
}

// The virtual clock carries over from seed to seed, always forward.
let lastTime = 0;

/** Sets the page's Date to the device's time. */
function timeOn(run: Run, device: number): void {
  vi.setSystemTime(new Date(run.now + run.skew[device]!));
}

async function exists(device: Device, table: string, id: string | undefined, extra = ""): Promise<boolean> {
  if (id === undefined) return false;
  return (await device.rows(`SELECT 1 AS found FROM ${table} WHERE id = $1 ${extra}`, [id])).length > 0;
}

/** Refusals the store gives in words; anything else from a user's step is a fault. */
const REFUSALS = [/finns inte längre/, / >= /, /invalid order key/, /Det finns redan en tagg som heter/];

async function sync(run: Run, device: number, kind: "full" | "push" | "pull"): Promise<void> {
  const d = run.devices[device]!;
  try {
    if (kind === "full") {
      const report = await d.exchange.syncBackend();
      for (const error of report.errors) run.problems.push(`${d.name}: synken klagade: ${error}`);
    } else if (kind === "push") {
      await d.exchange.pushChanges();
    } else {
      await d.exchange.pullChanges();
    }
  } catch (error) {
    run.problems.push(`${d.name}: ${kind} misslyckades: ${error instanceof Error ? error.message : String(error)}`);
  }
}

type Step = (run: Run, device: number) => Promise<string | null>;

const daily = { range: { type: "noEnd" as const }, pattern: { interval: 1, type: "daily" as const } };

/** The user's steps, each on one device; null when the step found nothing to act on. */
const EDITS: [number, Step][] = [
  [
    6,
    async (run, i) => {
      const d = run.devices[i]!;
      const project = run.rng.chance(0.4) ? run.rng.pick(run.made.projects) : undefined;
      const inProject = project !== undefined && (await exists(d, "projects", project));
      const view = run.rng.pick(["inbox", "today", "anytime", "someday"])!;
      const id = await d.tasks.createTask(view, inProject ? { projectId: project } : {});
      await d.tasks.setTaskTitle(id, `uppgift ${run.rng.word()}`);
      run.made.tasks.push(id);
      return `ny uppgift ${id.slice(0, 8)}${inProject ? " i projekt" : ""}`;
    },
  ],
  [
    5,
    async (run, i) => {
      const d = run.devices[i]!;
      const id = run.rng.pick(run.made.tasks);
      if (!(await exists(d, "tasks", id))) return null;
      const title = `namn ${run.rng.word()}`;
      await d.tasks.setTaskTitle(id!, title);
      return `byt namn ${id!.slice(0, 8)} → ${title}`;
    },
  ],
  [
    3,
    async (run, i) => {
      const d = run.devices[i]!;
      const id = run.rng.pick(run.made.tasks);
      if (!(await exists(d, "tasks", id))) return null;
      await d.tasks.setTaskNotes(id!, run.rng.word());
      return `anteckning ${id!.slice(0, 8)}`;
    },
  ],
  [
    5,
    async (run, i) => {
      const d = run.devices[i]!;
      const id = run.rng.pick(run.made.tasks);
      if (!(await exists(d, "tasks", id))) return null;
      const how = run.rng.int(5);
      if (how === 0) {
        const project = run.rng.pick(run.made.projects);
        if (!(await exists(d, "projects", project))) return null;
        await d.moves.moveTaskToProject(id!, project!);
        return `flytta ${id!.slice(0, 8)} till projekt ${project!.slice(0, 8)}`;
      }
      if (how === 1) {
        const heading = run.rng.pick(run.made.headings);
        const found = await d.rows<{ project_id: string }>("SELECT project_id FROM headings WHERE id = $1", [heading]);
        if (found.length === 0) return null;
        await d.tasks.setTaskProject(id!, found[0]!.project_id, heading!);
        return `flytta ${id!.slice(0, 8)} till sektion ${heading!.slice(0, 8)}`;
      }
      if (how === 2) {
        await d.moves.moveTaskToInbox(id!);
        return `flytta ${id!.slice(0, 8)} till inkorgen`;
      }
      if (how === 3) {
        await d.tasks.setTaskWhen(id!, "someday");
        return `${id!.slice(0, 8)} någon gång`;
      }
      // Dragged between two of the device's tasks as it lists them.
      const listed = await d.rows<{ id: string }>(
        "SELECT id FROM tasks WHERE deleted_at IS NULL AND completed_at IS NULL AND id <> $1 ORDER BY sort_index, id",
        [id],
      );
      const at = run.rng.int(listed.length + 1);
      await d.moves.moveTask(id!, { above: listed[at - 1]?.id ?? null, below: listed[at]?.id ?? null });
      return `dra ${id!.slice(0, 8)} till plats ${at}`;
    },
  ],
  [
    3,
    async (run, i) => {
      const d = run.devices[i]!;
      const id = run.rng.pick(run.made.tasks);
      if (await exists(d, "tasks", id, "AND deleted_at IS NULL")) {
        await d.trash.trashTask(id!);
        return `papperskorgen ${id!.slice(0, 8)}`;
      }
      if (await exists(d, "tasks", id, "AND deleted_at IS NOT NULL")) {
        await d.trash.restoreTask(id!);
        return `återställ ${id!.slice(0, 8)}`;
      }
      return null;
    },
  ],
  [
    2,
    async (run, i) => {
      const d = run.devices[i]!;
      const id = run.rng.pick(run.made.tasks);
      if (!(await exists(d, "tasks", id))) return null;
      await d.purge.purgeTask(id!);
      return `radera för gott ${id!.slice(0, 8)}`;
    },
  ],
  [
    1,
    async (run, i) => {
      await run.devices[i]!.trash.emptyTrash();
      return "töm papperskorgen";
    },
  ],
  [
    3,
    async (run, i) => {
      const d = run.devices[i]!;
      const id = run.rng.pick(run.made.tasks);
      const found = await d.rows<{ completed_at: string | null }>("SELECT completed_at FROM tasks WHERE id = $1", [id]);
      if (found.length === 0) return null;
      const done = found[0]!.completed_at === null;
      await d.tasks.setTaskCompleted(id!, done);
      return `${done ? "klar" : "öppna igen"} ${id!.slice(0, 8)}`;
    },
  ],
  [
    2,
    async (run, i) => {
      const d = run.devices[i]!;
      const id = run.rng.pick(run.made.tasks);
      const found = await d.rows<{ repeat_rule: string | null }>("SELECT repeat_rule FROM tasks WHERE id = $1", [id]);
      if (found.length === 0) return null;
      if (found[0]!.repeat_rule === null) {
        await d.tasks.setTaskRepeat(id!, daily);
        return `upprepa ${id!.slice(0, 8)} dagligen`;
      }
      await d.tasks.setTaskCompleted(id!, true);
      return `klar med förekomsten ${id!.slice(0, 8)}`;
    },
  ],
  [
    3,
    async (run, i) => {
      const d = run.devices[i]!;
      const how = run.rng.int(3);
      const comment = run.rng.pick(run.made.comments);
      if (how === 1 && (await exists(d, "comments", comment, "AND deleted_at IS NULL"))) {
        await d.comments.editComment(comment!, `ändrad ${run.rng.word()}`);
        return `ändra kommentar ${comment!.slice(0, 8)}`;
      }
      if (how === 2 && (await exists(d, "comments", comment, "AND deleted_at IS NULL"))) {
        await d.comments.deleteComment(comment!);
        return `ta bort kommentar ${comment!.slice(0, 8)}`;
      }
      const id = run.rng.pick(run.made.tasks);
      if (!(await exists(d, "tasks", id))) return null;
      run.made.comments.push(await d.comments.createComment(id!, `kommentar ${run.rng.word()}`));
      return `kommentera ${id!.slice(0, 8)}`;
    },
  ],
  [
    2,
    async (run, i) => {
      const d = run.devices[i]!;
      const item = run.rng.pick(run.made.items);
      const how = run.rng.int(3);
      if (how === 1 && (await exists(d, "checklist_items", item))) {
        await d.structure.tickChecklistItem(item!, run.rng.chance(0.5));
        return `bocka ${item!.slice(0, 8)}`;
      }
      if (how === 2 && (await exists(d, "checklist_items", item))) {
        await d.structure.deleteChecklistItem(item!);
        return `ta bort punkt ${item!.slice(0, 8)}`;
      }
      const id = run.rng.pick(run.made.tasks);
      if (!(await exists(d, "tasks", id))) return null;
      run.made.items.push(await d.structure.createChecklistItem(id!, `punkt ${run.rng.word()}`));
      return `ny punkt på ${id!.slice(0, 8)}`;
    },
  ],
  [
    3,
    async (run, i) => {
      const d = run.devices[i]!;
      const id = run.rng.pick(run.made.projects);
      const how = run.rng.int(4);
      if (how === 1 && (await exists(d, "projects", id))) {
        await d.structure.renameProject(id!, `projekt ${run.rng.word()}`);
        return `byt namn på projekt ${id!.slice(0, 8)}`;
      }
      if (how === 2 && (await exists(d, "projects", id, "AND deleted_at IS NULL"))) {
        await d.structure.trashProject(id!);
        return `projekt ${id!.slice(0, 8)} i papperskorgen`;
      }
      if (how === 3 && (await exists(d, "projects", id, "AND deleted_at IS NOT NULL"))) {
        await d.trash.restoreProject(id!);
        return `återställ projekt ${id!.slice(0, 8)}`;
      }
      const made = await d.structure.createProject(null, `projekt ${run.rng.word()}`);
      run.made.projects.push(made);
      return `nytt projekt ${made.slice(0, 8)}`;
    },
  ],
  [
    2,
    async (run, i) => {
      const d = run.devices[i]!;
      const heading = run.rng.pick(run.made.headings);
      const how = run.rng.int(3);
      if (how === 1 && (await exists(d, "headings", heading, "AND deleted_at IS NULL"))) {
        await d.structure.renameHeading(heading!, `sektion ${run.rng.word()}`);
        return `byt namn på sektion ${heading!.slice(0, 8)}`;
      }
      if (how === 2 && (await exists(d, "headings", heading, "AND deleted_at IS NULL"))) {
        await d.structure.deleteHeading(heading!);
        return `ta bort sektion ${heading!.slice(0, 8)}`;
      }
      const project = run.rng.pick(run.made.projects);
      if (!(await exists(d, "projects", project))) return null;
      run.made.headings.push(await d.structure.createHeading(project!, `sektion ${run.rng.word()}`));
      return `ny sektion i ${project!.slice(0, 8)}`;
    },
  ],
  [
    3,
    async (run, i) => {
      const d = run.devices[i]!;
      const tag = run.rng.pick(run.made.tags);
      const id = run.rng.pick(run.made.tasks);
      if (tag === undefined || run.rng.chance(0.2)) {
        // A few names per seed, so that devices that have not heard of each
        // other give two tags one name; one differs only in letter case.
        const name = tagName(run);
        if (await liveTagNamed(d, name)) return null;
        const made = await d.structure.createTag(name);
        run.made.tags.push(made);
        return `ny tagg ${made.slice(0, 8)} "${name}"`;
      }
      if (!(await exists(d, "tags", tag)) || !(await exists(d, "tasks", id))) return null;
      if (run.rng.chance(0.6)) {
        await d.structure.addTaskTag(id!, tag);
        return `tagga ${id!.slice(0, 8)}`;
      }
      await d.structure.removeTaskTag(id!, tag);
      return `ta bort tagg från ${id!.slice(0, 8)}`;
    },
  ],
  [
    3,
    async (run, i) => {
      const d = run.devices[i]!;
      const tag = run.rng.pick(run.made.tags);
      const how = run.rng.int(4);
      if (how === 0) {
        // A tag typed into a title or brought by an import: the live tag of
        // that name whatever its case, else a new one.
        const name = tagName(run);
        const id = run.rng.pick(run.made.tasks);
        const made = await d.structure.findOrCreateTag(name);
        if (!run.made.tags.includes(made)) run.made.tags.push(made);
        if (await exists(d, "tasks", id)) await d.structure.addTaskTag(id!, made);
        return `importera taggen "${name}" ${made.slice(0, 8)}`;
      }
      if (how === 1 && (await exists(d, "tags", tag))) {
        const name = tagName(run);
        if (await liveTagNamed(d, name)) return null;
        await d.structure.renameTag(tag!, name);
        return `byt namn på tagg ${tag!.slice(0, 8)} till "${name}"`;
      }
      if (how === 2 && (await exists(d, "tags", tag, "AND deleted_at IS NULL"))) {
        await d.structure.deleteTag(tag!);
        return `tagg ${tag!.slice(0, 8)} i papperskorgen`;
      }
      const trashed = await d.rows<{ name: string }>("SELECT name FROM tags WHERE id = $1 AND deleted_at IS NOT NULL", [tag]);
      if (trashed.length === 0 || (await liveTagNamed(d, trashed[0]!.name))) return null;
      await d.structure.updateRow("tags", tag!, { deleted_at: null });
      return `återställ tagg ${tag!.slice(0, 8)}`;
    },
  ],
  [
    3,
    async (run, i) => {
      // Rows other devices make under the same id on their own: a flagged
      // mail (a derived id) and a capture (an id the service chose).
      const d = run.devices[i]!;
      const n = run.rng.int(2);
      if (run.rng.chance(0.5)) {
        const externalId = `mail-${run.seed}-${n}`;
        const made = await d.external.importFlaggedMail({
          todoTaskId: `todo-${run.seed}-${n}`,
          externalId,
          title: `mail ${n}`,
          deadline: null,
          sourceUrl: null,
          sourceLabel: "Flaggat mail",
        });
        const id = await d.derivedIds.derivedId(d.derivedIds.DERIVED_ID_KINDS.todoExternalId, externalId);
        if (!run.made.tasks.includes(id)) run.made.tasks.push(id);
        return made ? `flaggat mail ${id.slice(0, 8)}` : null;
      }
      const id = captureIds(run.seed)[n]!;
      const made = await d.external.createTaskFromCapture({
        id: `fångst-${run.seed}-${n}`,
        task_id: id,
        title: `fångst ${n}`,
        notes: null,
        source_type: "webb",
        source_url: "https://example.com/",
        source_label: "Webbsida",
      });
      if (!run.made.tasks.includes(id)) run.made.tasks.push(id);
      return made ? `fångst ${id.slice(0, 8)}` : null;
    },
  ],
];

/** One of the seed's few tag names. */
function tagName(run: Run): string {
  return [`jobb ${run.seed}`, `hem ${run.seed}`, `Jobb ${run.seed}`][run.rng.int(3)]!;
}

/** Whether the device has a live tag of exactly this name (the user would pick it rather than make another). */
async function liveTagNamed(device: Device, name: string): Promise<boolean> {
  return (await device.rows("SELECT 1 AS found FROM tags WHERE name = $1 AND deleted_at IS NULL", [name])).length > 0;
}

/** The task ids of a seed's captures: fixed per seed, as the service would hand them to every device. */
function captureIds(seed: number): string[] {
  const hex = (n: number) => n.toString(16).padStart(12, "0");
  return [0, 1].map((n) => `00000000-0000-4000-8000-${hex(seed * 2 + n)}`);
}

const TOTAL_WEIGHT = EDITS.reduce((sum, [weight]) => sum + weight, 0);

async function edit(run: Run, device: number): Promise<void> {
  let draw = run.rng.int(TOTAL_WEIGHT);
  const step = EDITS.find(([weight]) => (draw -= weight) < 0)![1];
  timeOn(run, device);
  const name = run.devices[device]!.name;
  try {
    const done = await step(run, device);
    if (done !== null) run.trace.push(`${name}: ${done}`);
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    run.trace.push(`${name}: vägrades: ${text}`);
    if (!REFUSALS.some((refusal) => refusal.test(text))) run.problems.push(`${name}: steget misslyckades: ${text}`);
  }
}

/** One step of the run: an edit, a sync of some kind, or a change of the clock. */
async function step(run: Run): Promise<void> {
  const device = run.rng.int(run.devices.length);
  const name = run.devices[device]!.name;
  const draw = run.rng.next();
  if (run.frozen > 0) {
    run.frozen -= 1;
  } else {
    run.now += run.rng.pick([0, 0, 1000, 1000, 2000, 5000])!;
  }
  if (draw < 0.62) return edit(run, device);
  if (draw < 0.74) {
    run.trace.push(`${name}: synk`);
    return sync(run, device, "full");
  }
  if (draw < 0.8) {
    run.trace.push(`${name}: skicka`);
    return sync(run, device, "push");
  }
  if (draw < 0.86) {
    run.trace.push(`${name}: hämta`);
    return sync(run, device, "pull");
  }
  if (draw < 0.93) {
    // Edits made while this device's sync runs, on it and on another.
    run.trace.push(`${name}: synk med ändringar under tiden`);
    const running = sync(run, device, "full");
    for (let n = 1 + run.rng.int(3); n > 0; n -= 1) await edit(run, run.rng.chance(0.7) ? device : run.rng.int(run.devices.length));
    return running;
  }
  if (draw < 0.97) {
    const other = (device + 1 + run.rng.int(run.devices.length - 1)) % run.devices.length;
    run.trace.push(`${name} och ${run.devices[other]!.name}: synk samtidigt`);
    await Promise.all([sync(run, device, "full"), sync(run, other, "full")]);
    return;
  }
  run.frozen = 3 + run.rng.int(6);
  run.trace.push(`klockan står still i ${run.frozen} steg`);
}

/**
 * Syncs every device in turn, twice, and then again while a queue still
 * holds something: what a pull decides (two tags of one name merged) is
 * sent at the following sync.
 */
async function settle(run: Run): Promise<void> {
  for (let round = 0; round < 6; round += 1) {
    for (const i of run.devices.keys()) await sync(run, i, "full");
    if (round < 1) continue;
    let left = 0;
    for (const device of run.devices) left += await device.changeLog.countQueue();
    if (left === 0) return;
  }
}

// ---------------------------------------------------------------------------
// What every device must hold
// ---------------------------------------------------------------------------

type LogRow = BackendChange;

const LOCAL = new Set(["planner_dirty", "planner_etag", "todo_completed", "cache_path", "cache_state"]);
const LASTING = new Set(["task", "project", "area", "tag", "filter"]);
const POINTERS: Record<string, Record<string, string>> = {
  projects: { area_id: "areas" },
  headings: { project_id: "projects" },
  tasks: { project_id: "projects", heading_id: "headings", area_id: "areas", repeat_parent_id: "tasks" },
  checklist_items: { task_id: "tasks" },
  comments: { task_id: "tasks" },
};

const later = (a: LogRow, b: LogRow) =>
  a.occurred_at !== b.occurred_at ? a.occurred_at > b.occurred_at : a.device_id >= b.device_id;

function valueText(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  return typeof value === "string" ? value : String(value);
}

/** Checks the rows of the entities the run's log rows name against the winners of the whole log. */
async function checkAgainstLog(run: Run, log: readonly LogRow[], since: number): Promise<void> {
  const d = run.devices[0]!;
  const tables = d.changeLog.ENTITY_TABLES as Record<string, string>;
  const touched = new Set(log.filter((row) => row.version > since).map((row) => `${row.entity_type}\u0000${row.entity_id}`));
  const byEntity = new Map<string, LogRow[]>();
  for (const raw of log) {
    const key = `${raw.entity_type}\u0000${raw.entity_id}`;
    if (!touched.has(key)) continue;
    const row = { ...raw, occurred_at: d.changeLog.normalizeTimestamp(raw.occurred_at) };
    let rows = byEntity.get(key);
    if (!rows) byEntity.set(key, (rows = []));
    rows.push(row);
  }
  const purgedIds = new Set(
    log.filter((r) => r.field === "purged").map((r) => `${tables[r.entity_type] ?? ""}\u0000${r.entity_id}`),
  );
  const present = async (table: string, id: string) =>
    (await d.rows(`SELECT 1 AS found FROM ${table} WHERE id = $1`, [id])).length > 0;
  for (const [key, rows] of byEntity) {
    const [type, id] = key.split("\u0000") as [string, string];
    const table = tables[type];
    if (table === undefined) continue;
    const purgedAt = Math.max(0, ...rows.filter((r) => r.field === "purged").map((r) => r.version));
    // Whether the row exists is decided by the later of its creation and its
    // purge under the field clock, not by their order in the log.
    const life = rows.filter((r) => r.field === "created" || r.field === "purged");
    const last = life.reduce<LogRow | undefined>((best, r) => (best === undefined || later(r, best) ? r : best), undefined);
    const [stored] = await d.rows<Record<string, unknown>>(`SELECT * FROM ${table} WHERE id = $1`, [id]);
    if (stored === undefined) {
      if (LASTING.has(type) && last?.field === "created") run.problems.push(`${type} ${id} saknas fast loggen skapade den sist`);
      continue;
    }
    if (last?.field === "purged") run.problems.push(`${type} ${id} finns fast loggen raderade den för gott sist`);
    const winners = new Map<string, LogRow>();
    // A row made again after a purge takes no change older than its creation.
    const remade = purgedAt > 0 && last?.field === "created";
    for (const row of rows) {
      if (remade && !later(row, last!)) continue;
      const best = winners.get(row.field);
      if (best === undefined || later(row, best)) winners.set(row.field, row);
    }
    for (const [field, winner] of winners) {
      if (field === "created" || field === "purged" || LOCAL.has(field) || winner.version < purgedAt) continue;
      if (field === "tags") {
        const wanted = new Set<string>();
        for (const named of (winner.value ?? "").split(",").filter((t) => t !== "")) {
          const tag = await mergedInto(d, named);
          if (await present("tags", tag)) wanted.add(tag);
        }
        const links = await d.rows<{ tag_id: string }>("SELECT tag_id FROM task_tags WHERE task_id = $1 ORDER BY tag_id", [id]);
        const have = links.map((l) => l.tag_id);
        if (JSON.stringify(have) !== JSON.stringify([...wanted].sort())) {
          run.problems.push(`${type} ${id}: taggar ${JSON.stringify(have)}, loggens vinnare ${JSON.stringify([...wanted])}`);
        }
        continue;
      }
      let expected = winner.value;
      const target = POINTERS[table]?.[field];
      if (expected !== null && target !== undefined && !(await present(target, expected))) expected = null;
      const actual = valueText(stored[field]);
      // A pointer at a row that was deleted for good and made again was
      // cleared where the purge came after it, and kept where it came after
      // the new creation; the devices agree with each other either way.
      const cleared = actual === null && target !== undefined && purgedIds.has(`${target}\u0000${expected}`);
      if (actual !== expected && !cleared) {
        run.problems.push(
          `${type} ${id}.${field} = ${JSON.stringify(actual)}, loggens vinnare ${JSON.stringify(expected)} ` +
            `(${winner.occurred_at} ${winner.device_id} v${winner.version})`,
        );
      }
    }
  }
}

/** The tag a tag went into when two of one name met, over every merge; the tag itself when it never did. */
async function mergedInto(device: Device, tag: string): Promise<string> {
  let current = tag;
  for (let hop = 0; hop < 16; hop += 1) {
    const found = await device.rows<{ value: string }>("SELECT value FROM settings WHERE key = $1", [
      `sync.tagg-sammanslagen.${current}`,
    ]);
    if (found.length === 0) return current;
    current = found[0]!.value;
  }
  return current;
}

/**
 * Nothing at the service that the user deleted before it was sent: every
 * comment, checklist item or attachment in the log hangs on a row whose
 * creation is in the log too.
 */
function checkNothingUnsentLeaked(run: Run, log: readonly LogRow[], since: number): void {
  const created = new Set(log.filter((r) => r.field === "created").map((r) => `${r.entity_type}\u0000${r.entity_id}`));
  const owners: Record<string, [string, string]> = {
    comment: ["task_id", "task"],
    checklist_item: ["task_id", "task"],
  };
  for (const row of log) {
    if (row.version <= since) continue;
    let owner: string | null = null;
    if (owners[row.entity_type] && row.field === owners[row.entity_type]![0]) owner = `task\u0000${row.value}`;
    if (row.entity_type === "attachment" && row.field === "attachable_id") owner = `task\u0000${row.value}`;
    if (owner === null || created.has(owner)) continue;
    if (row.entity_type === "attachment" && !log.some((r) => r.entity_id === row.entity_id && r.field === "attachable_type" && r.value === "task")) {
      continue;
    }
    run.problems.push(`${row.entity_type} ${row.entity_id} nådde tjänsten fast uppgiften ${row.value} aldrig gjorde det`);
  }
}

/**
 * The run's rows on one device: every synced table's rows that the run made
 * or that its log rows name (a seed that went wrong leaves the next ones
 * their own verdict).
 */
async function runState(device: Device, ids: ReadonlySet<string>): Promise<Record<string, unknown[]>> {
  const state = await syncedState(device);
  const mine = (row: unknown) => {
    const { id, task_id } = row as { id?: string; task_id?: string };
    return ids.has(id ?? task_id ?? "");
  };
  return Object.fromEntries(Object.entries(state).map(([table, rows]) => [table, rows.filter(mine)]));
}

async function check(run: Run, since: number, fakes: Fakes): Promise<void> {
  const log = fakes.backendLog() as unknown as LogRow[];
  const ids = new Set([...Object.values(run.made).flat(), ...log.filter((r) => r.version > since).map((r) => r.entity_id)]);
  const states = await Promise.all(run.devices.map((device) => runState(device, ids)));
  for (const [i, state] of states.entries()) {
    if (i === 0) continue;
    for (const table of Object.keys(state)) {
      const mine = JSON.stringify(states[0]![table]);
      const theirs = JSON.stringify(state[table]);
      if (mine !== theirs) {
        run.problems.push(`${run.devices[0]!.name} och ${run.devices[i]!.name} skiljer sig i ${table}: ${diff(states[0]![table]!, state[table]!)}`);
      }
    }
  }
  for (const device of run.devices) {
    const left = await device.changeLog.countQueue();
    if (left > 0) run.problems.push(`${device.name}: ${left} ändringar kvar i kön`);
  }
  await checkAgainstLog(run, log, since);
  checkNothingUnsentLeaked(run, log, since);
}

/** The first rows that differ, for the report. */
function diff(mine: unknown[], theirs: unknown[]): string {
  const key = (row: unknown) => JSON.stringify(row);
  const theirSet = new Set(theirs.map(key));
  const mySet = new Set(mine.map(key));
  const onlyMine = mine.map(key).filter((row) => !theirSet.has(row)).slice(0, 2);
  const onlyTheirs = theirs.map(key).filter((row) => !mySet.has(row)).slice(0, 2);
  return `bara här ${onlyMine.join(" ")}; bara där ${onlyTheirs.join(" ")}`;
}

/**
 * Plays one seed on the world's devices and checks the outcome. `steps` is
 * the length of the run before the devices settle.
 */
export async function runSeed(world: World, seed: number, steps = 60): Promise<SeedResult> {
  const rng = generator(seed);
  const start = Math.max(Date.now(), lastTime + 3_600_000);
  const skewed = rng.chance(0.5);
  const run: Run = {
    seed,
    rng,
    devices: world.devices,
    made: { tasks: [], projects: [], headings: [], tags: [], comments: [], items: [] },
    trace: [],
    problems: [],
    now: Math.floor(start / 1000) * 1000,
    // Skewed: one device's clock runs behind, another's ahead.
    skew: skewed ? [0, -40_000, 75_000] : [0, 0, 0],
    frozen: 0,
  };
  run.trace.push(`frö ${seed}${skewed ? ", klockorna går olika" : ""}`);
  return play(world, run, async () => {
    for (let n = 0; n < steps; n += 1) await step(run);
  });
}

/**
 * Plays `steps` under the run's clock, then lets every device sync until
 * nothing is left and checks what they hold against the service's log.
 */
async function play(world: World, run: Run, steps: () => Promise<void>): Promise<SeedResult> {
  const since = world.fakes.backendLog().length;
  vi.useFakeTimers({ now: run.now, toFake: ["Date"] });
  try {
    await steps();
    run.trace.push("alla synkar tills inget är kvar");
    await settle(run);
    await check(run, since, world.fakes);
  } finally {
    lastTime = run.now + 120_000;
    vi.useRealTimers();
  }
  return { seed: run.seed, problems: run.problems, trace: run.trace };
}

/**
 * Plays a fixed scenario on the three devices instead of a seeded run, then
 * settles and checks as a seed does. The devices' clocks: "a" and "b" equal,
 * "c" 75 s ahead; the run's clock moves a second per step. Each step is
 * "<device>:<what>" on the scenario's one flagged mail:
 *
 * - mail: brings the mail in (its task has the id every device derives);
 * - purge: deletes the mail's task for good;
 * - rename, comment, item: renames it, comments on it, gives it a checklist item;
 * - sync, push, pull: a full sync, a push only, a pull only.
 */
export async function runScenario(world: World, name: string, steps: readonly string[]): Promise<SeedResult> {
  scenarios += 1;
  const seed = 1_000_000 + scenarios;
  const start = Math.max(Date.now(), lastTime + 3_600_000);
  const run: Run = {
    seed,
    rng: generator(seed),
    devices: world.devices,
    made: { tasks: [], projects: [], headings: [], tags: [], comments: [], items: [] },
    trace: [`scenario ${name}`],
    problems: [],
    now: Math.floor(start / 1000) * 1000,
    skew: [0, 0, 75_000],
    frozen: 0,
  };
  const externalId = `mail-scenario-${seed}`;
  return play(world, run, async () => {
    const id = await world.devices[0]!.derivedIds.derivedId(world.devices[0]!.derivedIds.DERIVED_ID_KINDS.todoExternalId, externalId);
    run.made.tasks.push(id);
    for (const step of steps) {
      const [who, what] = step.split(":") as [string, string];
      const i = "abc".indexOf(who);
      const d = world.devices[i]!;
      run.now += 1000;
      timeOn(run, i);
      run.trace.push(`${d.name}: ${what}`);
      const present = await exists(d, "tasks", id);
      if (what === "mail") {
        await d.external.importFlaggedMail({
          todoTaskId: `todo-${externalId}`,
          externalId,
          title: "mail",
          deadline: null,
          sourceUrl: null,
          sourceLabel: "Flaggat mail",
        });
      } else if (what === "sync" || what === "push" || what === "pull") {
        await sync(run, i, what === "sync" ? "full" : what);
      } else if (!present) {
        run.problems.push(`${d.name}: ${what}: uppgiften finns inte här`);
      } else if (what === "purge") {
        await d.purge.purgeTask(id);
      } else if (what === "rename") {
        await d.tasks.setTaskTitle(id, `namn från ${d.name}`);
      } else if (what === "comment") {
        run.made.comments.push(await d.comments.createComment(id, `kommentar från ${d.name}`));
      } else if (what === "item") {
        run.made.items.push(await d.structure.createChecklistItem(id, `punkt från ${d.name}`));
      } else {
        throw new Error(`okänt steg ${step}`);
      }
    }
  });
}

let scenarios = 0;

