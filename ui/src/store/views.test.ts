// The fixed views, their counts and overdue badges, the trash listing and the
// plain reads, against the real native side: the bridge host with its
// database service and a real vimra.db holding one small fixture.

import fc from "fast-check";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport, type Transport } from "../bridge";
import { startBridgeHost, type BridgeHost } from "../bridge/host";
import { addDays } from "./dates";
import { getDatabase, todayLocal } from "./db";
import { FilterError } from "../filter/filterLanguage";
import {
  countFilterTasks,
  countProjectDone,
  countUnreadNotifications,
  loadAllHeadings,
  loadAreas,
  loadFilterContext,
  loadFilterTasks,
  loadFiltersWithCounts,
  loadNotifications,
  loadProject,
  loadProjectHead,
  loadProjectHeadings,
  loadProjects,
  loadProjectTasks,
  loadTags,
  loadTagTasks,
} from "./reads";
import { expectFilterCountsOfLists, expectTagCountsOfScan, expectViewCountsOfLists } from "../test/countChecks";
import { setSetting } from "./settings";
import {
  attachTags,
  COUNTS_STATEMENT,
  loadTask,
  loadTrashItems,
  loadViewCounts,
  loadViewTasks,
  loadProjectTasksPage,
  loadViewTasksPage,
  visibilityTest,
  VIEWS,
  type ListViewId,
  type ProjectCursor,
  type TaskProjection,
  type ViewCursor,
} from "./views";

const HERE = "enhet-har";
const THERE = "enhet-dar";
const TRASHED_AT = "2026-05-12T08:00:00Z";

let host: BridgeHost;
/** The SQL text and values of every statement this page sent, in order. */
const sent: { cmd: string; query?: string; values?: unknown[] }[] = [];
let today: string;

async function sql(query: string, values: unknown[] = []): Promise<void> {
  await (await getDatabase()).execute(query, values);
}

function insert(table: string, row: Record<string, unknown>): Promise<void> {
  const names = Object.keys(row);
  return sql(
    `INSERT INTO ${table} (${names.join(", ")}) VALUES (${names.map((_, i) => `$${i + 1}`).join(", ")})`,
    Object.values(row),
  );
}

const stamps = { created_at: "2026-05-01T08:00:00Z", updated_at: "2026-05-01T08:00:00Z" };

function task(id: string, fields: Record<string, unknown>): Promise<void> {
  return insert("tasks", { id, title: id, sort_index: "a0", ...stamps, ...fields });
}

function createdClock(id: string, device: string): Promise<void> {
  return insert("field_clock", {
    entity_type: "task",
    entity_id: id,
    field: "created",
    occurred_at: "2026-05-01T08:00:00Z",
    device_id: device,
  });
}

const ids = (rows: { id: string }[]) => rows.map((r) => r.id);

beforeAll(async () => {
  vi.useFakeTimers({ now: new Date("2026-05-13T10:00:00Z"), toFake: ["Date"] });
  today = todayLocal();
  const yesterday = addDays(today, -1);
  const tomorrow = addDays(today, 1);

  host = await startBridgeHost();
  const inner = host.transport("main");
  const counting: Transport = {
    ...inner,
    invoke: (cmd, args) => {
      const a = (args ?? {}) as { query?: string; values?: unknown[] };
      sent.push({ cmd, query: a.query, values: a.values });
      return inner.invoke(cmd, args);
    },
  };
  setTransport(counting);

  await setSetting("sync.device_id", HERE);
  await insert("areas", { id: "A1", name: "Hem", sort_index: "a1", ...stamps });
  await insert("areas", { id: "A0", name: "Jobb", sort_index: "a1", archived_at: TRASHED_AT, ...stamps });
  await insert("areas", { id: "A9", name: "Gammalt", sort_index: "a2", deleted_at: "2026-05-10T08:00:00Z", ...stamps });
  await insert("projects", { id: "P1", area_id: "A1", name: "Bygg", emoji: "🔨", sort_index: "a1", ...stamps });
  await insert("projects", { id: "P0", name: "Klart", sort_index: "a0", completed_at: TRASHED_AT, ...stamps });
  await insert("projects", { id: "P2", name: "Flytt", sort_index: "a2", deleted_at: TRASHED_AT, ...stamps });
  await insert("headings", { id: "H1", project_id: "P1", name: "Tak", sort_index: "a0", ...stamps });
  await insert("headings", {
    id: "H9",
    project_id: "P1",
    name: "Borta",
    sort_index: "a1",
    deleted_at: TRASHED_AT,
    ...stamps,
  });

  // Inbox: i2 before i1 by key; i3 is being typed on another device, i4 here.
  await task("i1", { sort_index: "a1" });
  await task("i2", { sort_index: "a0", deadline: today });
  await task("i3", { title: "", sort_index: "a2" });
  await createdClock("i3", THERE);
  await task("i4", { title: "", sort_index: "a3" });
  await createdClock("i4", HERE);
  // Today: a past date stays here.
  await task("d1", { when_type: "scheduled", when_date: yesterday, sort_index: "a2", deadline: yesterday });
  await task("d2", { when_type: "scheduled", when_date: today, sort_index: "a1", deadline: tomorrow });
  // Upcoming: by date, then key.
  await task("u1", { when_type: "scheduled", when_date: addDays(today, 2), sort_index: "a0", deadline: yesterday });
  await task("u2", { when_type: "scheduled", when_date: tomorrow, sort_index: "a5", deadline: today });
  await task("u3", { when_type: "scheduled", when_date: tomorrow, sort_index: "a0", deadline: tomorrow });
  // Anytime: a1 under a trashed project, a2 in P1 under H1; a canceled task is not open.
  await task("a1", { when_type: "anytime", project_id: "P2", sort_index: "a1" });
  await task("a2", { when_type: "anytime", project_id: "P1", heading_id: "H1", sort_index: "a0" });
  await task("x1", { when_type: "anytime", project_id: "P1", canceled_at: TRASHED_AT });
  await task("s1", { when_type: "someday", project_id: "P1", heading_id: "H9" });
  // Logbook: latest first; an untitled task from another device is listed once completed.
  await task("c1", { when_type: "anytime", project_id: "P1", completed_at: "2026-05-12T09:00:00Z" });
  await task("c2", { when_type: "anytime", completed_at: "2026-05-12T11:00:00Z" });
  await task("c3", { title: "", when_type: "anytime", project_id: "P1", completed_at: "2026-05-12T10:00:00Z" });
  await createdClock("c3", THERE);
  // Trash: P2 trashed with three tasks, one of its tasks a second earlier, a task of its own.
  for (const id of ["p2a", "p2b", "p2c"]) await task(id, { project_id: "P2", deleted_at: TRASHED_AT });
  await task("p2d", { project_id: "P2", deleted_at: "2026-05-12T07:59:59Z", title: "Lådor" });
  await task("z1", { deleted_at: "2026-05-11T08:00:00Z", title: "Kvitto" });

  await insert("tags", { id: "G1", name: "hemma", color: "blå", sort_index: "a1", ...stamps });
  await insert("tags", { id: "G2", name: "akut", sort_index: "a0", ...stamps });
  await insert("tags", { id: "G9", name: "borta", sort_index: "a2", deleted_at: TRASHED_AT, ...stamps });
  for (const [t, g] of [["i1", "G1"], ["i1", "G2"], ["i1", "G9"], ["a2", "G1"], ["c1", "G1"], ["i3", "G1"]]) {
    await insert("task_tags", { task_id: t, tag_id: g });
  }
  await insert("checklist_items", { id: "k1", task_id: "i1", sort_index: "a0", done_at: TRASHED_AT, ...stamps });
  await insert("checklist_items", { id: "k2", task_id: "i1", sort_index: "a1", ...stamps });
  await insert("checklist_items", { id: "k3", task_id: "i1", sort_index: "a2", deleted_at: TRASHED_AT, ...stamps });
  await insert("attachments", {
    id: "f1",
    attachable_type: "task",
    attachable_id: "i1",
    filename: "ritning.pdf",
    sort_index: "a0",
    ...stamps,
  });
  await insert("comments", { id: "m1", task_id: "i1", written_at: TRASHED_AT, ...stamps });
  await insert("comments", { id: "m2", task_id: "i1", written_at: TRASHED_AT, deleted_at: TRASHED_AT, ...stamps });
});

afterAll(async () => {
  vi.useRealTimers();
  setTransport(null);
  await host?.close();
});

describe("the fixed views", () => {
  it("carry their Swedish labels in sidebar order", () => {
    expect(VIEWS.map((v) => `${v.id}:${v.label}`)).toEqual([
      "inbox:Inkorg",
      "today:Idag",
      "upcoming:Kommande",
      "anytime:När som helst",
      "someday:Någon gång",
      "logbook:Loggbok",
      "trash:Papperskorg",
    ]);
  });

  it.each<[ListViewId, string[]]>([
    ["inbox", ["i2", "i1", "i4"]],
    ["today", ["d2", "d1"]],
    ["upcoming", ["u3", "u2", "u1"]],
    ["anytime", ["a2", "a1"]],
    ["someday", ["s1"]],
    ["logbook", ["c2", "c3", "c1"]],
  ])("%s lists its tasks in its order", async (view, expected) => {
    expect(ids(await loadViewTasks(view))).toEqual(expected);
  });

  it("show an untitled task from another device while this device has no id yet", async () => {
    await sql("DELETE FROM settings WHERE key = 'sync.device_id'");
    try {
      expect(ids(await loadViewTasks("inbox"))).toEqual(["i2", "i1", "i3", "i4"]);
    } finally {
      await setSetting("sync.device_id", HERE);
    }
  });

  it("count every view and the overdue badges in one statement, the trash counting its containers", async () => {
    const before = sent.length;
    expect(await loadViewCounts()).toEqual({
      inbox: 3,
      today: 2,
      upcoming: 3,
      anytime: 2,
      someday: 1,
      logbook: 3,
      trash: 4,
      overdue: { inbox: 1, today: 1, upcoming: 2, anytime: 0, someday: 0 },
    });
    expect(sent.slice(before).map((s) => s.cmd)).toEqual(["sql:select", "sql:select"]);
  });

  it("list the trash: the project with the tasks trashed with it, the earlier task by itself, then the area", async () => {
    expect(await loadTrashItems()).toEqual([
      { kind: "project", id: "P2", title: "Flytt", deleted_at: TRASHED_AT, task_count: 3 },
      { kind: "task", id: "p2d", title: "Lådor", deleted_at: "2026-05-12T07:59:59Z", task_count: 0 },
      { kind: "task", id: "z1", title: "Kvitto", deleted_at: "2026-05-11T08:00:00Z", task_count: 0 },
      { kind: "area", id: "A9", title: "Gammalt", deleted_at: "2026-05-10T08:00:00Z", task_count: 0 },
    ]);
  });
});

describe("the task projection", () => {
  it("names the project, heading, counts and live tags in tag order", async () => {
    const [a2] = await loadViewTasks("anytime");
    expect(a2).toMatchObject({ id: "a2", project_name: "Bygg", project_emoji: "🔨", heading_name: "Tak" });
    expect(await loadTask("i1")).toMatchObject({
      project_name: null,
      heading_name: null,
      checklist_total: 2,
      checklist_done: 1,
      attachment_count: 1,
      comment_count: 1,
      tags: [
        { id: "G2", name: "akut", color: null },
        { id: "G1", name: "hemma", color: "blå" },
      ],
    });
  });

  it("keeps a trashed project's name, drops a deleted heading's and finds deleted tasks", async () => {
    expect(await loadTask("a1")).toMatchObject({ project_name: "Flytt", tags: [] });
    expect(await loadTask("s1")).toMatchObject({ heading_name: null });
    expect(await loadTask("p2a")).toMatchObject({ id: "p2a", deleted_at: TRASHED_AT });
    expect(await loadTask("saknas")).toBeNull();
  });

  it("fetches the tags of 1,200 rows in slices of 500, 500 and 200, with none for an empty list", async () => {
    const rows = [{ id: "i1" }, ...Array.from({ length: 1198 }, (_, i) => ({ id: `fyll-${i}` })), { id: "a2" }];
    const before = sent.length;
    const tagged = await attachTags(rows);
    expect(sent.slice(before).map((s) => s.values?.length)).toEqual([500, 500, 200]);
    expect(tagged[0]!.tags.map((t) => t.id)).toEqual(["G2", "G1"]);
    expect(tagged[1199]!.tags.map((t) => t.id)).toEqual(["G1"]);
    expect(tagged[600]!.tags).toEqual([]);

    const again = sent.length;
    expect(await attachTags([])).toEqual([]);
    expect(sent.length).toBe(again);
  });
});

describe("projects, areas, headings and tags", () => {
  it("lists open projects with counts that leave out hidden and canceled tasks", async () => {
    const projects = await loadProjects();
    expect(projects.map((p) => [p.id, p.task_total, p.task_done])).toEqual([["P1", 3, 1]]);
    expect(await countProjectDone("P1")).toBe(2);
    expect(await loadProject("P2")).toMatchObject({ id: "P2", task_total: 1, task_done: 0 });
    expect(await loadProject("saknas")).toBeNull();
  });

  it("reads a project's head in one round: the row, its headings and its completed count", async () => {
    const before = sent.length;
    const head = await loadProjectHead("P1");
    expect(sent.length - before).toBe(2);
    expect(head).toEqual({
      project: await loadProject("P1"),
      headings: await loadProjectHeadings("P1"),
      completed: await countProjectDone("P1"),
    });
    expect(await loadProjectHead("saknas")).toEqual({ project: null, headings: [], completed: 0 });
  });

  it("lists a project's open tasks, or on request every live one, never the untitled foreign one", async () => {
    expect(ids(await loadProjectTasks("P1"))).toEqual(["a2", "s1"]);
    expect(ids(await loadProjectTasks("P1", true))).toEqual(["a2", "c1", "s1", "x1"]);
  });

  it("lists live, unarchived areas and live headings", async () => {
    expect(ids(await loadAreas())).toEqual(["A1"]);
    expect(ids(await loadAllHeadings())).toEqual(["H1"]);
  });

  it("counts a tag's open, visible tasks and lists them", async () => {
    expect((await loadTags()).map((t) => [t.id, t.task_count])).toEqual([
      ["G2", 1],
      ["G1", 2],
    ]);
    expect(ids(await loadTagTasks("G1"))).toEqual(["a2", "i1"]);
    expect(ids(await loadTagTasks("G1", true))).toEqual(["a2", "c1", "i1"]);
  });
});

describe("saved filters", () => {
  beforeEach(async () => {
    await sql("DELETE FROM filters");
    await sql("DELETE FROM settings WHERE key IN ('konto.oid', 'konto.namn')");
  });

  it("reads the context: open projects, areas with archived ones, live headings and tags, today and the account", async () => {
    await setSetting("konto.oid", "oid-anna");
    const context = await loadFilterContext();
    const sorted = <T extends { id: string }>(rows: T[]) => [...rows].sort((a, b) => (a.id < b.id ? -1 : 1));
    expect({ ...context, projekt: sorted(context.projekt), områden: sorted(context.områden) }).toEqual({
      idag: today,
      projekt: [{ id: "P1", name: "Bygg", area_id: "A1" }],
      områden: [
        { id: "A0", name: "Jobb" },
        { id: "A1", name: "Hem" },
      ],
      rubriker: [{ id: "H1", project_id: "P1", name: "Tak" }],
      taggar: expect.arrayContaining([
        { id: "G1", name: "hemma" },
        { id: "G2", name: "akut" },
      ]),
      mig: "oid-anna",
    });
    expect(context.taggar).toHaveLength(2);
  });

  it("lists a filter's visible tasks dated first, and counts them", async () => {
    const context = await loadFilterContext();
    expect(ids(await loadFilterTasks("idag | inkorg", context))).toEqual(["d1", "d2", "i2", "i1", "i4"]);
    expect(ids(await loadFilterTasks("#hemma", context))).toEqual(["a2", "i1"]);
    expect(ids(await loadFilterTasks("#hemma & avklarad", context))).toEqual(["c1"]);
    expect(await countFilterTasks("#hemma", context)).toBe(2);
    expect(await countFilterTasks("#saknas", context)).toBe(0);
    await expect(loadFilterTasks("#saknas", context)).rejects.toBeInstanceOf(FilterError);
  });

  it("gives each filter its error and count, blank queries neither, ties ordered by id", async () => {
    for (const [id, query, key] of [
      ["F2", "idag", "a1"],
      ["F1", "   ", "a1"],
      ["F3", "#saknas", "a0"],
    ]) {
      await insert("filters", { id, name: id, query, sort_index: key, ...stamps });
    }
    const state = await loadFiltersWithCounts();
    expect(state.map((f) => [f.id, f.error, f.task_count])).toEqual([
      ["F3", 'Det finns ingen tagg som heter "\u2068saknas\u2069".', 0],
      ["F1", null, 0],
      ["F2", null, 2],
    ]);
  });

  it("with no saved filter reads no context", async () => {
    const before = sent.length;
    expect(await loadFiltersWithCounts()).toEqual([]);
    expect(sent.slice(before).map((s) => s.query)).toEqual([
      "SELECT * FROM filters WHERE deleted_at IS NULL ORDER BY sort_index, id",
    ]);
  });
});

describe("notifications", () => {
  afterEach(() => sql("DELETE FROM notifications"));

  it("lists latest first with ties by id, all or unread only, and counts the unread", async () => {
    for (const [id, at, read] of [
      ["n2", "2026-05-12T09:00:00Z", null],
      ["n1", "2026-05-12T09:00:00Z", "2026-05-12T09:30:00Z"],
      ["n3", "2026-05-11T09:00:00Z", null],
    ]) {
      await insert("notifications", { id, kind: "k", title: id, occurred_at: at, read_at: read, ...stamps });
    }
    expect(ids(await loadNotifications())).toEqual(["n1", "n2", "n3"]);
    expect(ids(await loadNotifications(true))).toEqual(["n2", "n3"]);
    expect(await countUnreadNotifications()).toBe(2);
  });
});

describe("the lists' shapes against the plain reads", () => {
  const LIST_VIEWS: ListViewId[] = ["inbox", "today", "upcoming", "anytime", "someday", "logbook"];
  const added = ["t-a", "t-b", "u4", "c4", "c5", "pt-b", "pt-a", "pt-c"];

  // Ties in every order: two inbox tasks on i1's sort key, a second upcoming
  // task on u3's date and key, two completed at c1's moment; a tag on G1's
  // sort key that comes before it by id.
  beforeAll(async () => {
    await task("t-b", { sort_index: "a1" });
    await task("t-a", { sort_index: "a1" });
    await task("u4", { when_type: "scheduled", when_date: addDays(today, 1), sort_index: "a0" });
    for (const id of ["c5", "c4"]) await task(id, { when_type: "anytime", completed_at: "2026-05-12T09:00:00Z" });
    await insert("tags", { id: "G0", name: "först", sort_index: "a1", ...stamps });
    for (const g of ["G1", "G9", "G0", "G2"]) await insert("task_tags", { task_id: "t-a", tag_id: g });
    await insert("task_tags", { task_id: "c4", tag_id: "G9" });
    // In P1 on a2's sort key: two open, one of them under H1, and one completed.
    await task("pt-b", { when_type: "anytime", project_id: "P1", sort_index: "a0" });
    await task("pt-a", { when_type: "someday", project_id: "P1", heading_id: "H1", sort_index: "a0" });
    await task("pt-c", { when_type: "anytime", project_id: "P1", sort_index: "a0", completed_at: TRASHED_AT });
    await insert("task_tags", { task_id: "pt-a", tag_id: "G2" });
  });

  afterAll(async () => {
    const marks = added.map((_, i) => `$${i + 1}`).join(", ");
    await sql(`DELETE FROM task_tags WHERE task_id IN (${marks})`, added);
    await sql("DELETE FROM tags WHERE id = 'G0'");
    await sql(`DELETE FROM tasks WHERE id IN (${marks})`, added);
  });

  it("give each task its live tags by sort key, then id, as the slice reads do", async () => {
    expect((await loadTask("t-a"))!.tags.map((t) => t.id)).toEqual(["G2", "G0", "G1"]);
    expect((await loadTask("c4"))!.tags).toEqual([]);
    for (const view of LIST_VIEWS) {
      const listed = await loadViewTasks(view);
      const bare = listed.map(({ tags: _, ...row }) => row);
      expect(listed, view).toEqual(await attachTags(bare));
    }
  });

  it("ask for the tags only when some task has one", async () => {
    const before = sent.length;
    expect((await loadTask("u1"))!.tags).toEqual([]);
    expect(sent.length - before).toBe(1);
  });

  it.each(LIST_VIEWS.flatMap((view) => [1, 2, 3].map((limit) => [view, limit] as const)))(
    "page through %s %i at a time to the same list as the whole read",
    async (view, limit) => {
      const whole = await loadViewTasks(view);
      const paged: TaskProjection[] = [];
      let after: ViewCursor | null = null;
      for (let pages = 0; pages <= whole.length; pages++) {
        const page = await loadViewTasksPage(view, after, limit);
        expect(page.tasks.length).toBeLessThanOrEqual(limit);
        paged.push(...page.tasks);
        after = page.next;
        if (after === null) break;
      }
      expect(after).toBeNull();
      expect(paged).toEqual(whole);
    },
  );

  it.each([false, true].flatMap((completed) => [1, 2, 3].map((limit) => [completed, limit] as const)))(
    "page through a project (completed ones listed: %s) %i at a time to the same list as the whole read",
    async (completed, limit) => {
      const whole = await loadProjectTasks("P1", completed);
      expect(whole.length).toBeGreaterThan(3);
      const paged: TaskProjection[] = [];
      let after: ProjectCursor | null = null;
      for (let pages = 0; pages <= whole.length; pages++) {
        const page = await loadProjectTasksPage("P1", completed, after, limit);
        expect(page.tasks.length).toBeLessThanOrEqual(limit);
        paged.push(...page.tasks);
        after = page.next;
        if (after === null) break;
      }
      expect(after).toBeNull();
      expect(paged).toEqual(whole);
    },
  );

  it("refuse a project cursor of another project or list", async () => {
    const { next } = await loadProjectTasksPage("P1", false, null, 1);
    await expect(loadProjectTasksPage("P2", false, next)).rejects.toThrow("Sidmarkören hör inte till projektets lista");
    await expect(loadProjectTasksPage("P1", true, next)).rejects.toThrow("Sidmarkören hör inte till projektets lista");
    await expect(loadProjectTasksPage("P1", false, null, 0)).rejects.toThrow("Ogiltig sidstorlek");
  });

  it("refuse a cursor of another view and a page size that is not a positive whole number", async () => {
    const { next } = await loadViewTasksPage("inbox", null, 1);
    await expect(loadViewTasksPage("anytime", next)).rejects.toThrow("Sidmarkören hör inte till vyn När som helst");
    for (const limit of [0, -1, 1.5, Number.NaN]) {
      await expect(loadViewTasksPage("inbox", null, limit)).rejects.toThrow("Ogiltig sidstorlek");
    }
  });

  it("count from indexes alone, never reading a task row", async () => {
    const plan = await (await getDatabase()).select<{ detail: string }>(`EXPLAIN QUERY PLAN ${COUNTS_STATEMENT}`, [
      today,
    ]);
    const reads = plan.map((r) => r.detail).filter((d) => /^(SCAN|SEARCH) (tasks|t)\b/.test(d.trim()));
    expect(reads.length).toBeGreaterThan(0);
    for (const read of reads) expect(read).toMatch(/USING COVERING INDEX/);
  });
});

describe("the counts against the lists", () => {
  // Tasks from small domains around today's edges; each run adds its tasks
  // to the fixture, and every count must equal what the lists show, or what
  // a full scan of the tasks gives.
  const day = fc.constantFrom<number | null>(null, -1, 0, 1);
  const generated = fc.array(
    fc.record({
      when_type: fc.constantFrom("inbox", "scheduled", "anytime", "someday"),
      when_date: day,
      deadline: day,
      completed: fc.boolean(),
      canceled: fc.boolean(),
      deleted: fc.constantFrom("no", "own", "with-project"),
      project: fc.constantFrom(null, "P1", "P2", "P0"),
      untitled: fc.boolean(),
      created: fc.constantFrom(null, HERE, THERE),
      tags: fc.subarray(["G1", "G2", "G9"]),
    }),
    { maxLength: 25 },
  );
  type Generated = typeof generated extends fc.Arbitrary<infer T> ? T : never;

  async function clear(): Promise<void> {
    await sql("DELETE FROM field_clock WHERE entity_id LIKE 'r-%'");
    await sql("DELETE FROM task_tags WHERE task_id LIKE 'r-%'");
    await sql("DELETE FROM tasks WHERE id LIKE 'r-%'");
  }
  afterEach(clear);

  /** Writes the generated tasks as r-0, r-1, … with their clocks and tag links. */
  async function add(tasks: Generated): Promise<void> {
    await clear();
    const date = (offset: number | null) => (offset === null ? null : addDays(today, offset));
    const statements = tasks.flatMap((t, i) => {
      const id = `r-${i}`;
      const deleted = t.deleted === "own" ? "2026-05-12T07:00:00Z" : t.deleted === "with-project" ? TRASHED_AT : null;
      const rows = [
        {
          query:
            "INSERT INTO tasks (id, title, when_type, when_date, deadline, sort_index, project_id, completed_at, " +
            "canceled_at, deleted_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, 'a0', $6, $7, $8, $9, $10, $10)",
          values: [
            id,
            t.untitled ? "" : id,
            t.when_type,
            date(t.when_date),
            date(t.deadline),
            t.project,
            t.completed ? TRASHED_AT : null,
            t.canceled ? TRASHED_AT : null,
            deleted,
            stamps.created_at,
          ],
        },
      ];
      if (t.created !== null) {
        rows.push({
          query:
            "INSERT INTO field_clock (entity_type, entity_id, field, occurred_at, device_id) " +
            "VALUES ('task', $1, 'created', $2, $3)",
          values: [id, stamps.created_at, t.created],
        });
      }
      for (const tag of t.tags) {
        rows.push({ query: "INSERT INTO task_tags (task_id, tag_id) VALUES ($1, $2)", values: [id, tag] });
      }
      return rows;
    });
    await (await getDatabase()).batch(statements);
  }

  it("every view's count and overdue badge is the length of its list", async () => {
    await fc.assert(
      fc.asyncProperty(generated, async (tasks) => {
        await add(tasks);
        await expectViewCountsOfLists();
      }),
      { numRuns: 25 },
    );
  });

  // The counts as each task row was once read for them, one sub-select per
  // project and tag.
  const SCANNED_PROJECTS =
    "SELECT p.id, " +
    "(SELECT COUNT(*) FROM tasks t NOT INDEXED WHERE t.project_id = p.id AND t.deleted_at IS NULL " +
    `AND t.canceled_at IS NULL AND ${visibilityTest("t")}) AS task_total, ` +
    "(SELECT COUNT(*) FROM tasks t NOT INDEXED WHERE t.project_id = p.id AND t.deleted_at IS NULL " +
    `AND t.canceled_at IS NULL AND t.completed_at IS NOT NULL AND ${visibilityTest("t")}) AS task_done ` +
    "FROM projects p ORDER BY p.id";
  // Writes in the shapes the store and the sync engine send them, on the
  // generated tasks r-0, r-1, …: the tags' counts that the database keeps as
  // they happen must stay those of a full scan.
  const step = fc.oneof(
    fc.record({ kind: fc.constant("link" as const), task: fc.nat(24), tag: fc.constantFrom("G1", "G2", "G9") }),
    fc.record({ kind: fc.constant("unlink" as const), task: fc.nat(24), tag: fc.constantFrom("G1", "G2", "G9") }),
    fc.record({ kind: fc.constant("retag" as const), task: fc.nat(24), tag: fc.constantFrom("G1", "G2", "G9") }),
    fc.record({
      kind: fc.constant("state" as const),
      task: fc.nat(24),
      column: fc.constantFrom("completed_at", "canceled_at", "deleted_at"),
      set: fc.boolean(),
    }),
    fc.record({ kind: fc.constant("title" as const), task: fc.nat(24), untitled: fc.boolean() }),
    fc.record({ kind: fc.constant("purge" as const), task: fc.nat(24) }),
  );
  type Step = typeof step extends fc.Arbitrary<infer T> ? T : never;
  /** The step's statements, on one of the `count` tasks. */
  function statementsOf(s: Step, count: number): { query: string; values: unknown[] }[] {
    const id = `r-${s.task % Math.max(1, count)}`;
    switch (s.kind) {
      case "link":
        return [{ query: "INSERT OR IGNORE INTO task_tags (task_id, tag_id) SELECT id, $2 FROM tasks WHERE id = $1", values: [id, s.tag] }];
      case "unlink":
        return [{ query: "DELETE FROM task_tags WHERE task_id = $1 AND tag_id = $2", values: [id, s.tag] }];
      case "retag":
        return [{ query: "UPDATE OR IGNORE task_tags SET tag_id = $2 WHERE task_id = $1", values: [id, s.tag] }];
      case "state":
        return [{ query: `UPDATE tasks SET ${s.column} = $2 WHERE id = $1`, values: [id, s.set ? TRASHED_AT : null] }];
      case "title":
        return [{ query: "UPDATE tasks SET title = $2 WHERE id = $1", values: [id, s.untitled ? "" : id] }];
      case "purge":
        return [
          { query: "DELETE FROM task_tags WHERE task_id = $1", values: [id] },
          { query: "DELETE FROM field_clock WHERE entity_id = $1", values: [id] },
          { query: "DELETE FROM tasks WHERE id = $1", values: [id] },
        ];
    }
  }

  it("the tags' counts kept by the database follow every kind of write as a full scan would", async () => {
    await fc.assert(
      fc.asyncProperty(generated, fc.array(step, { minLength: 1, maxLength: 30 }), async (tasks, steps) => {
        await add(tasks);
        const db = await getDatabase();
        for (const s of steps) await db.batch(statementsOf(s, tasks.length));
        await expectTagCountsOfScan();
      }),
      { numRuns: 40 },
    );
  });

  // Saved filters over tags, projects, dates and states; one refused, one blank.
  const FILTERS = [
    "#hemma",
    "!#akut",
    "#hemma | #akut",
    "@Bygg & avklarad",
    "!@Bygg",
    "@Bygg/Tak | inkorg",
    "idag | forsenad",
    "#hemma & !avklarad & !inget projekt",
    "deadline & #akut",
    "#borta",
    "  ",
  ];

  it("projects, tags and saved filters count what a full scan or their list does", async () => {
    for (const [i, query] of FILTERS.entries()) {
      await insert("filters", { id: `F${i}`, name: `F${i}`, query, sort_index: `a${String(i).padStart(2, "0")}`, ...stamps });
    }
    try {
      await fc.assert(
        fc.asyncProperty(generated, async (tasks) => {
          await add(tasks);
          const db = await getDatabase();
          const scanned = await db.select<{ id: string; task_total: number; task_done: number }>(SCANNED_PROJECTS);
          const open = await loadProjects();
          expect(open.map((p) => [p.id, p.task_total, p.task_done])).toEqual(
            scanned.filter((p) => open.some((o) => o.id === p.id)).map((p) => [p.id, p.task_total, p.task_done]),
          );
          for (const { id, task_total, task_done } of scanned) {
            expect(await loadProject(id), id).toMatchObject({ task_total, task_done });
          }
          await expectTagCountsOfScan();
          const filters = await expectFilterCountsOfLists();
          expect(filters.map((f) => f.error === null)).toEqual(FILTERS.map((q) => q !== "#borta"));
        }),
        { numRuns: 25 },
      );
    } finally {
      await sql("DELETE FROM filters");
    }
  });
});
