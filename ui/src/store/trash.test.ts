// Hard deletion, the cloud outboxes and the trash against the real native
// side: the bridge host with its database service, a real vimra.db and real
// files in the attachment store.

import { existsSync } from "node:fs";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { BridgeHost } from "../bridge/host";
import {
  plannerTaskIdOfAttachment,
  purgeTask,
  queueCloudDeletions,
  queueReferenceRemoval,
  type CloudDeletionItem,
} from "./purge";
import {
  area,
  attachment,
  closeHost,
  comment,
  emptyTables,
  heading,
  insert,
  item,
  openHost,
  project,
  queued,
  rows,
  sql,
  stamps,
  storedFile,
  tag,
  task,
  withWriteBetween,
} from "../test/testRows";
import { getDeviceId } from "./changeLog";
import { EMPTYING_BATCH, emptyTrash, restoreArea, restoreProject, restoreTask, trashTask } from "./trash";
import { deleteHeading, trashProject } from "./structure";
import { getDatabase } from "./db";
import { mergeTasks } from "./external";
import { loadTrashItems } from "./views";

const TRASHED_AT = "2026-05-12T08:00:00Z";
const EARLIER_TRASH = "2026-05-11T08:00:00Z";

let host: BridgeHost;

beforeAll(async () => {
  host = await openHost();
});
afterAll(async () => {
  await closeHost(host);
});
beforeEach(emptyTables);

type Table = "tasks" | "headings" | "projects" | "areas" | "comments" | "attachments" | "checklist_items";
const ids = async (table: Table) =>
  (await rows<{ id: string }>(`SELECT id FROM ${table} ORDER BY id`)).map((r) => r.id);

/** The queue as "entity:id field=value" lines. */
async function queue(): Promise<string[]> {
  const queuedRows = await rows<{ entity_type: string; entity_id: string; field: string; value: string | null }>(
    "SELECT entity_type, entity_id, field, value FROM change_queue ORDER BY seq",
  );
  return queuedRows.map((r) => `${r.entity_type}:${r.entity_id} ${r.field}=${r.value}`);
}

const outbox = async () =>
  rows<{ drive_id: string; item_id: string; planner_task_id: string | null; filename: string | null }>(
    "SELECT drive_id, item_id, planner_task_id, filename FROM cloud_deletions ORDER BY drive_id, item_id",
  );

describe("queueCloudDeletions", () => {
  const file = (extra: Partial<CloudDeletionItem> = {}): CloudDeletionItem => ({
    drive_id: "D",
    item_id: "I",
    origin: "local",
    plannerTaskId: null,
    web_url: "https://x/f",
    filename: "f.txt",
    ...extra,
  });

  it.each<[string, CloudDeletionItem, (() => Promise<void>) | null, number]>([
    ["a file uploaded here is queued", file(), null, 1],
    ["no drive id", file({ drive_id: null }), null, 0],
    ["an empty item id", file({ item_id: "" }), null, 0],
    ["a file that came from Planner", file({ origin: "planner" }), null, 0],
    [
      "a file a live attachment still uses",
      file(),
      () => attachment("b1", ["task", "t"], { drive_id: "D", item_id: "I" }),
      0,
    ],
    [
      "a file only a trashed attachment uses",
      file(),
      () => attachment("b1", ["task", "t"], { drive_id: "D", item_id: "I", deleted_at: TRASHED_AT }),
      1,
    ],
  ])("%s", async (_, given, setup, count) => {
    await setup?.();
    expect(await queueCloudDeletions([given])).toBe(count);
    expect(await outbox()).toHaveLength(count);
  });

  it("queues a file once, and counts the second queueing too", async () => {
    expect(await queueCloudDeletions([file({ plannerTaskId: "PL" }), file()])).toBe(2);
    expect(await outbox()).toEqual([{ drive_id: "D", item_id: "I", planner_task_id: "PL", filename: "f.txt" }]);
  });

  it("queueReferenceRemoval keeps one row per task and link", async () => {
    await queueReferenceRemoval("PL", "https://x/a", "a.txt");
    await queueReferenceRemoval("PL", "https://x/a", null);
    await queueReferenceRemoval("PL", "https://x/b", null);
    expect(await rows("SELECT planner_task_id, url, filename FROM planner_reference_removals ORDER BY url")).toEqual([
      { planner_task_id: "PL", url: "https://x/a", filename: "a.txt" },
      { planner_task_id: "PL", url: "https://x/b", filename: null },
    ]);
  });
});

describe("plannerTaskIdOfAttachment", () => {
  it.each([
    ["a task's attachment", "task", "T1", "PL1"],
    ["a comment's attachment", "comment", "K1", "PL1"],
    ["a task without a Planner link", "task", "T2", null],
    ["a task that does not exist", "task", "saknas", null],
    ["a project's attachment", "project", "P1", null],
  ])("%s", async (_, type, owner, expected) => {
    await task("T1", { planner_task_id: "PL1" });
    await task("T2");
    await comment("K1", "T1");
    await project("P1");
    expect(await plannerTaskIdOfAttachment({ attachable_type: type, attachable_id: owner })).toBe(expected);
  });
});

describe("deleting for good what never left this device", () => {
  const DERIVED = "0b1c2d3e-4f50-8a6b-9c7d-8e9f00112233";
  /** A task with a comment, a checklist item and an attachment, all made here and none of it sent. */
  async function unsentTask(id: string, extra: Record<string, unknown> = {}): Promise<void> {
    const device = await getDeviceId();
    await task(id, extra);
    await comment(`K-${id}`, id, { body: "hemlig text" });
    await item(`P-${id}`, id, { title: "hemlig punkt" });
    await attachment(`B-${id}`, ["task", id]);
    for (const [type, row, field] of [
      ["task", id, "created"],
      ["task", id, "title"],
      ["comment", `K-${id}`, "created"],
      ["comment", `K-${id}`, "body"],
      ["checklist_item", `P-${id}`, "created"],
      ["checklist_item", `P-${id}`, "title"],
      ["attachment", `B-${id}`, "created"],
    ] as const) {
      await queued(type, row, field);
      await insert("field_clock", { entity_type: type, entity_id: row, field, occurred_at: TRASHED_AT, device_id: device });
    }
  }
  const ways = [
    { way: "purgeTask", purge: (id: string) => purgeTask(id) },
    {
      way: "emptying the trash",
      purge: async (id: string) => {
        await sql("UPDATE tasks SET deleted_at = $1 WHERE id = $2", [TRASHED_AT, id]);
        await emptyTrash();
      },
    },
  ];
  const rowsOf = [
    { kind: "a task made here", id: "T", extra: {}, sent: [] as string[] },
    { kind: "a flagged mail's task (a derived id)", id: DERIVED, extra: { origin: "todo" }, sent: [`task:${DERIVED} purged=1`] },
    {
      kind: "a capture's task",
      id: "F",
      extra: { origin: "local", source_type: "webb" },
      sent: ["task:F purged=1"],
    },
  ];
  it.each(ways.flatMap((w) => rowsOf.map((r) => ({ ...w, ...r }))))(
    "$way of $kind sends nothing of what hung on it and forgets the clocks of what was dropped",
    async ({ purge, id, extra, sent }) => {
      await unsentTask(id, extra);
      await purge(id);
      expect(await queue()).toEqual(sent);
      const clocks = await rows<{ field: string }>("SELECT entity_id, field FROM field_clock ORDER BY entity_id, field");
      expect(clocks).toEqual(sent.length > 0 ? [{ entity_id: id, field: "purged" }] : []);
    },
  );
});

describe("purgeTask", () => {
  it("deletes the task with what hangs on it, queues its own files once and removes unreferenced files", async () => {
    const own = await storedFile("egen.txt", "egen fil");
    const fromComment = await storedFile("inlagg.txt", "inläggets fil");
    const trashedElsewhere = await storedFile("papperskorg.txt", "i papperskorgen");
    await task("T", { planner_task_id: "PL", repeat_rule: "{}" });
    await task("kopia", { repeat_parent_id: "T", completed_at: TRASHED_AT });
    await task("annan");
    await tag("G");
    await insert("task_tags", { task_id: "T", tag_id: "G" });
    await item("k1", "T");
    await item("k2", "T", { deleted_at: TRASHED_AT });
    await comment("K", "T");
    await attachment("b-egen", ["task", "T"], { drive_id: "D", item_id: "1", cache_path: own });
    await attachment("b-inlagg", ["comment", "K"], { drive_id: "D", item_id: "2", cache_path: fromComment });
    await attachment("b-bort", ["task", "T"], { drive_id: "D", item_id: "3", deleted_at: TRASHED_AT });
    await attachment("b-planner", ["task", "T"], { drive_id: "G", item_id: "4", origin: "planner" });
    await attachment("b-delad", ["task", "T"], { drive_id: "D", item_id: "5" });
    await attachment("b-lank", ["task", "T"], { web_url: "https://x/sida" });
    // The same file as b-delad, still live on another task; and a trashed one's cached file.
    await attachment("a-delad", ["task", "annan"], { drive_id: "D", item_id: "5" });
    await attachment("a-bort", ["task", "annan"], { cache_path: trashedElsewhere, deleted_at: TRASHED_AT });
    // Removed earlier: already queued.
    await insert("cloud_deletions", { id: "q", drive_id: "D", item_id: "1", queued_at: TRASHED_AT });

    await purgeTask("T");

    expect(await ids("tasks")).toEqual(["annan", "kopia"]);
    expect(await rows("SELECT repeat_parent_id FROM tasks WHERE id = 'kopia'")).toEqual([{ repeat_parent_id: null }]);
    expect(await ids("attachments")).toEqual(["a-bort", "a-delad"]);
    expect(await ids("comments")).toEqual([]);
    expect(await ids("checklist_items")).toEqual([]);
    expect(await rows("SELECT * FROM task_tags")).toEqual([]);
    expect(await outbox()).toEqual([
      { drive_id: "D", item_id: "1", planner_task_id: null, filename: null },
      { drive_id: "D", item_id: "2", planner_task_id: "PL", filename: "b-inlagg.txt" },
      { drive_id: "D", item_id: "3", planner_task_id: "PL", filename: "b-bort.txt" },
    ]);
    expect(await queue()).toEqual(["task:T purged=1"]);
    expect([own, fromComment, trashedElsewhere].map((path) => existsSync(path))).toEqual([false, false, true]);
  });

  it("a purge that fails on its last deletion changes nothing, and finishes when run again", async () => {
    await task("T");
    await attachment("b", ["task", "T"], { drive_id: "D", item_id: "1" });
    await sql("CREATE TRIGGER test_stopp BEFORE DELETE ON tasks BEGIN SELECT RAISE(ABORT, 'stopp'); END");
    await expect(purgeTask("T")).rejects.toThrow(/stopp/);
    expect([await ids("attachments"), await ids("tasks")]).toEqual([["b"], ["T"]]);
    expect([await outbox(), await queue()]).toEqual([[], []]);
    await sql("DROP TRIGGER test_stopp");
    await purgeTask("T");
    expect(await ids("tasks")).toEqual([]);
    expect(await queue()).toEqual(["task:T purged=1"]);
  });

  it("leaves the cloud files of a task that left the user's Planner", async () => {
    await task("T", { planner_task_id: "PL" });
    await attachment("b", ["task", "T"], { drive_id: "D", item_id: "1" });
    await purgeTask("T", { keepCloudFiles: true });
    expect(await ids("tasks")).toEqual([]);
    expect(await outbox()).toEqual([]);
  });

  it("drops every queued record of an untitled task created here and never sent, its children's too", async () => {
    await task("T", { title: "" });
    await item("k", "T");
    await queued("task", "T", "created");
    await queued("task", "T", "sort_index", "a0");
    await queued("checklist_item", "k", "created");
    await purgeTask("T");
    expect(await queue()).toEqual([]);
  });
});

describe("trash and restore", () => {
  it("trashTask records the change; the listing shows the task", async () => {
    await task("T");
    await trashTask("T");
    expect((await queue()).map((line) => line.replace(/=.*/, ""))).toEqual(["task:T deleted_at"]);
    expect((await loadTrashItems()).map((i) => [i.kind, i.id])).toEqual([["task", "T"]]);
  });

  type RestoreCase = [
    name: string,
    setup: () => Promise<void>,
    act: () => Promise<void>,
    expected: Record<string, Record<string, unknown>[]>,
  ];
  it.each<RestoreCase>([
    [
      "a task whose project and heading are live keeps them",
      async () => {
        await project("P");
        await heading("H", "P");
        await task("T", { project_id: "P", heading_id: "H", when_type: "anytime", deleted_at: TRASHED_AT });
      },
      () => restoreTask("T"),
      { tasks: [{ id: "T", project_id: "P", heading_id: "H", deleted_at: null }] },
    ],
    [
      "a task whose project is still in the trash comes back without project and heading",
      async () => {
        await project("P", { deleted_at: TRASHED_AT });
        await heading("H", "P");
        await task("T", { project_id: "P", heading_id: "H", when_type: "anytime", deleted_at: EARLIER_TRASH });
      },
      () => restoreTask("T"),
      { tasks: [{ id: "T", project_id: null, heading_id: null, deleted_at: null }] },
    ],
    [
      "a task whose heading is in the trash keeps its project only",
      async () => {
        await project("P");
        await heading("H", "P", { deleted_at: TRASHED_AT });
        await task("T", { project_id: "P", heading_id: "H", when_type: "anytime", deleted_at: TRASHED_AT });
      },
      () => restoreTask("T"),
      { tasks: [{ id: "T", project_id: "P", heading_id: null, deleted_at: null }] },
    ],
    [
      "a project comes back with what was trashed with it; what went earlier stays",
      async () => {
        await area("A");
        await project("P", { area_id: "A", deleted_at: TRASHED_AT });
        await heading("H", "P", { deleted_at: TRASHED_AT });
        await task("T1", { project_id: "P", when_type: "anytime", deleted_at: TRASHED_AT });
        await task("T2", { project_id: "P", when_type: "anytime", deleted_at: EARLIER_TRASH });
      },
      () => restoreProject("P"),
      {
        projects: [{ id: "P", area_id: "A", deleted_at: null }],
        headings: [{ id: "H", deleted_at: null }],
        tasks: [
          { id: "T1", deleted_at: null },
          { id: "T2", deleted_at: EARLIER_TRASH },
        ],
      },
    ],
    [
      "a project whose area is in the trash comes back without area",
      async () => {
        await area("A", { deleted_at: EARLIER_TRASH });
        await project("P", { area_id: "A", deleted_at: TRASHED_AT });
      },
      () => restoreProject("P"),
      { projects: [{ id: "P", area_id: null, deleted_at: null }] },
    ],
    [
      "a live project is left alone",
      async () => {
        await project("P");
        await task("T", { project_id: "P", when_type: "anytime", deleted_at: TRASHED_AT });
      },
      () => restoreProject("P"),
      { tasks: [{ id: "T", deleted_at: TRASHED_AT }] },
    ],
    [
      "an area comes back alone",
      () => area("A", { deleted_at: TRASHED_AT }),
      () => restoreArea("A"),
      { areas: [{ id: "A", deleted_at: null }] },
    ],
  ])("%s", async (_, setup, act, expected) => {
    await setup();
    await act();
    for (const [table, wanted] of Object.entries(expected)) {
      const columns = Object.keys(wanted[0]!).join(", ");
      expect(await rows(`SELECT ${columns} FROM ${table} ORDER BY id`)).toEqual(wanted);
    }
  });

  it.each([
    [
      "trashing a project",
      async () => {
        await project("P");
        await task("T", { project_id: "P", when_type: "anytime" });
      },
      "INSERT INTO tasks (id, title, project_id, when_type, sort_index, created_at, updated_at) " +
        "VALUES ('ny', 'ny', 'P', 'anytime', 'a5', $1, $1)",
      () => trashProject("P"),
      "SELECT deleted_at FROM tasks WHERE id = 'ny'",
      [{ deleted_at: null }],
    ],
    [
      "restoring a project",
      async () => {
        await project("P", { deleted_at: TRASHED_AT });
        await task("T", { project_id: "P", when_type: "anytime", deleted_at: TRASHED_AT });
      },
      "INSERT INTO tasks (id, title, project_id, when_type, sort_index, deleted_at, created_at, updated_at) " +
        "VALUES ('ny', 'ny', 'P', 'anytime', 'a5', '" + TRASHED_AT + "', $1, $1)",
      () => restoreProject("P"),
      "SELECT deleted_at FROM tasks WHERE id = 'ny'",
      [{ deleted_at: TRASHED_AT }],
    ],
    [
      "deleting a heading",
      async () => {
        await project("P");
        await heading("H", "P");
        await task("T", { project_id: "P", heading_id: "H", when_type: "anytime" });
      },
      "INSERT INTO tasks (id, title, project_id, heading_id, when_type, sort_index, created_at, updated_at) " +
        "VALUES ('ny', 'ny', 'P', 'H', 'anytime', 'a5', $1, $1)",
      () => deleteHeading("H"),
      "SELECT heading_id FROM tasks WHERE id = 'ny'",
      [{ heading_id: "H" }],
    ],
  ])("%s changes only the rows it read and recorded", async (_, setup, between, act, check, expected) => {
    await setup();
    await withWriteBetween(host, between, [TRASHED_AT], act);
    // The task that came along meanwhile is left as it was, with no record.
    expect(await rows(check)).toEqual(expected);
    expect((await queue()).filter((line) => line.startsWith("task:ny"))).toEqual([]);
    expect((await queue()).some((line) => line.startsWith("task:T "))).toBe(true);
  });

  it("restoring a project records each row that came back", async () => {
    await project("P", { deleted_at: TRASHED_AT });
    await heading("H", "P", { deleted_at: TRASHED_AT });
    await task("T", { project_id: "P", when_type: "anytime", deleted_at: TRASHED_AT });
    await restoreProject("P");
    expect(await queue()).toEqual(["task:T deleted_at=null", "heading:H deleted_at=null", "project:P deleted_at=null"]);
  });

  it("a project trashed with two tasks is listed once and comes back whole", async () => {
    await project("P");
    await heading("H", "P");
    await task("T1", { project_id: "P", heading_id: "H", when_type: "anytime" });
    await task("T2", { project_id: "P", when_type: "anytime" });
    const { trashProject } = await import("./structure");
    await trashProject("P");
    expect((await loadTrashItems()).map((i) => [i.kind, i.id, i.task_count])).toEqual([["project", "P", 2]]);
    await restoreProject("P");
    expect(await loadTrashItems()).toEqual([]);
    expect(await rows("SELECT id FROM tasks WHERE deleted_at IS NULL ORDER BY id")).toEqual([
      { id: "T1" },
      { id: "T2" },
    ]);
    expect(await rows("SELECT id FROM headings WHERE deleted_at IS NULL")).toEqual([{ id: "H" }]);
  });
});

describe("emptyTrash", () => {
  it("purges a live heading that arrived under a project trashed here, its task's heading cleared first", async () => {
    await project("P", { deleted_at: TRASHED_AT });
    await heading("H-bort", "P", { deleted_at: TRASHED_AT });
    // From another device after the trashing: a live heading with a live task under it.
    await heading("H-ny", "P");
    await task("T-ny", { project_id: "P", heading_id: "H-ny", when_type: "anytime" });
    await task("T-bort", { project_id: "P", heading_id: "H-ny", when_type: "anytime", deleted_at: TRASHED_AT });
    await attachment("b-rubrik", ["heading", "H-ny"]);

    await emptyTrash();

    expect(await ids("projects")).toEqual([]);
    expect(await ids("headings")).toEqual([]);
    expect(await ids("attachments")).toEqual([]);
    expect(await rows("SELECT id, project_id, heading_id FROM tasks")).toEqual([
      { id: "T-ny", project_id: null, heading_id: null },
    ]);
    expect(await queue()).toEqual([
      "task:T-bort purged=1",
      "heading:H-bort purged=1",
      "heading:H-ny purged=1",
      "project:P purged=1",
    ]);
  });

  it("removes everything in the trash with what hangs on it, and nothing else", async () => {
    const trashedFile = await storedFile("bort.txt", "bort");
    const liveFile = await storedFile("kvar.txt", "kvar");
    await area("A-bort", { deleted_at: TRASHED_AT });
    await area("A");
    await project("P-kvar", { area_id: "A-bort" });
    await project("P", { deleted_at: TRASHED_AT });
    await heading("H", "P", { deleted_at: TRASHED_AT });
    await heading("H-kvar", "P-kvar", { deleted_at: EARLIER_TRASH });
    await task("serie", { repeat_rule: "{}", deleted_at: TRASHED_AT });
    await task("kopia", { repeat_parent_id: "serie", completed_at: TRASHED_AT, area_id: "A-bort" });
    await task("T", { project_id: "P", heading_id: "H", when_type: "anytime", deleted_at: TRASHED_AT });
    await task("ny", { title: "", deleted_at: TRASHED_AT });
    await queued("task", "ny", "created");
    await task("levande", { area_id: "A" });
    await tag("G");
    await tag("G-bort", { deleted_at: TRASHED_AT });
    await insert("task_tags", { task_id: "T", tag_id: "G" });
    await insert("task_tags", { task_id: "levande", tag_id: "G-bort" });
    await insert("filters", { id: "F", name: "F", query: "x", sort_index: "a0", deleted_at: TRASHED_AT, ...stamps });
    await item("k-bort", "T");
    await item("k-kvar", "levande");
    await item("k-borttagen", "levande", { deleted_at: TRASHED_AT });
    await comment("K-bort", "T");
    await comment("K-borttagen", "levande", { deleted_at: TRASHED_AT });
    await comment("K-kvar", "levande");
    await attachment("b-uppg", ["task", "T"], { drive_id: "D", item_id: "1", cache_path: trashedFile });
    await attachment("b-inlagg", ["comment", "K-borttagen"], { drive_id: "D", item_id: "2" });
    await attachment("b-projekt", ["project", "P"], { drive_id: "D", item_id: "3" });
    await attachment("b-planner", ["task", "T"], { drive_id: "D", item_id: "4", origin: "planner" });
    await attachment("b-delad-bort", ["task", "levande"], { drive_id: "D", item_id: "5", deleted_at: TRASHED_AT });
    await attachment("b-delad", ["task", "levande"], { drive_id: "D", item_id: "5", cache_path: liveFile });

    await emptyTrash();

    expect(await ids("areas")).toEqual(["A"]);
    expect(await rows("SELECT id, area_id FROM projects")).toEqual([{ id: "P-kvar", area_id: null }]);
    expect(await ids("headings")).toEqual([]);
    expect(await rows("SELECT id, repeat_parent_id, area_id FROM tasks ORDER BY id")).toEqual([
      { id: "kopia", repeat_parent_id: null, area_id: null },
      { id: "levande", repeat_parent_id: null, area_id: "A" },
    ]);
    expect(await ids("checklist_items")).toEqual(["k-kvar"]);
    expect(await ids("comments")).toEqual(["K-kvar"]);
    expect(await ids("attachments")).toEqual(["b-delad"]);
    expect(await rows("SELECT task_id, tag_id FROM task_tags")).toEqual([{ task_id: "levande", tag_id: "G-bort" }]);
    expect(await rows("SELECT id FROM tags ORDER BY id")).toEqual([{ id: "G" }, { id: "G-bort" }]);
    expect(await rows("SELECT id FROM filters")).toEqual([{ id: "F" }]);
    expect((await outbox()).map((r) => r.item_id)).toEqual(["1", "2", "3"]);
    expect(await queue()).toEqual([
      "task:T purged=1",
      "task:serie purged=1",
      "heading:H purged=1",
      "heading:H-kvar purged=1",
      "project:P purged=1",
      "area:A-bort purged=1",
      "attachment:b-delad-bort purged=1",
      "comment:K-borttagen purged=1",
    ]);
    expect([existsSync(trashedFile), existsSync(liveFile)]).toEqual([false, true]);
  });

  it("an emptying stopped in its second batch keeps the first whole and gone, the rest whole in the trash; a second run finishes", async () => {
    // Two batches of trashed tasks, each with a comment, a checklist item, a
    // tag link and a file in the cloud, in a project in the trash. The
    // first task of the second batch cannot be deleted until the trigger goes.
    const n = EMPTYING_BATCH + 3;
    const number = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $1) ";
    const id = "printf('T%04d', i)";
    await project("P", { deleted_at: TRASHED_AT });
    await tag("G");
    await sql(
      `${number}INSERT INTO tasks (id, title, project_id, sort_index, deleted_at, created_at, updated_at) ` +
        `SELECT ${id}, ${id}, 'P', 'a0', $2, $3, $3 FROM n`,
      [n, TRASHED_AT, stamps.created_at],
    );
    for (const [table, columns, values] of [
      ["comments", "id, task_id, written_at", `'K' || ${id}, ${id}, $2`],
      ["checklist_items", "id, task_id, sort_index", `'k' || ${id}, ${id}, 'a0'`],
      ["attachments", "id, attachable_type, attachable_id, filename, sort_index, drive_id, item_id",
        `'b' || ${id}, 'task', ${id}, 'f.txt', 'a0', 'D', ${id}`],
    ] as const) {
      await sql(
        `${number}INSERT INTO ${table} (${columns}, created_at, updated_at) SELECT ${values}, $2, $2 FROM n`,
        [n, stamps.created_at],
      );
    }
    await sql(`${number}INSERT INTO task_tags (task_id, tag_id) SELECT ${id}, 'G' FROM n`, [n]);
    const stopAt = `T${String(EMPTYING_BATCH).padStart(4, "0")}`;
    await sql(
      `CREATE TRIGGER test_stopp BEFORE DELETE ON tasks WHEN OLD.id = '${stopAt}' ` +
        "BEGIN SELECT RAISE(ABORT, 'uppgiften får inte gå'); END",
    );

    await expect(emptyTrash()).rejects.toThrow(/uppgiften får inte gå/);
    const rest = Array.from({ length: 3 }, (_, i) => `T${String(EMPTYING_BATCH + i).padStart(4, "0")}`);
    const state = async () => ({
      tasks: await ids("tasks"),
      comments: (await ids("comments")).map((c) => c.slice(1)),
      items: (await ids("checklist_items")).map((c) => c.slice(1)),
      attachments: (await ids("attachments")).map((c) => c.slice(1)),
      links: (await rows<{ task_id: string }>("SELECT task_id FROM task_tags ORDER BY task_id")).map((r) => r.task_id),
      projects: await ids("projects"),
    });
    expect(await state()).toEqual({ tasks: rest, comments: rest, items: rest, attachments: rest, links: rest, projects: ["P"] });
    const firstBatch = Array.from({ length: EMPTYING_BATCH }, (_, i) => `T${String(i).padStart(4, "0")}`);
    expect(await queue()).toEqual(firstBatch.map((t) => `task:${t} purged=1`));
    expect((await outbox()).map((r) => r.item_id)).toEqual(firstBatch);

    await sql("DROP TRIGGER test_stopp");
    await emptyTrash();
    expect(await state()).toEqual({ tasks: [], comments: [], items: [], attachments: [], links: [], projects: [] });
    expect(await queue()).toEqual([...firstBatch, ...rest].map((t) => `task:${t} purged=1`).concat("project:P purged=1"));
    expect((await outbox()).map((r) => r.item_id)).toEqual([...firstBatch, ...rest]);
  });

  it("a run whose last write fails keeps the emptied tasks gone and the project whole, and a second run finishes", async () => {
    await project("P", { deleted_at: TRASHED_AT });
    await heading("H", "P", { deleted_at: TRASHED_AT });
    await task("T", { project_id: "P", when_type: "anytime", deleted_at: TRASHED_AT });
    await attachment("b", ["project", "P"], { drive_id: "D", item_id: "1" });
    await sql(
      "CREATE TRIGGER test_stopp BEFORE DELETE ON projects BEGIN SELECT RAISE(ABORT, 'projektet får inte gå'); END",
    );
    await expect(emptyTrash()).rejects.toThrow(/projektet får inte gå/);
    expect([await ids("tasks"), await ids("headings"), await ids("projects"), await ids("attachments")]).toEqual([
      [],
      ["H"],
      ["P"],
      ["b"],
    ]);
    expect([await outbox(), await queue()]).toEqual([[], ["task:T purged=1"]]);

    await sql("DROP TRIGGER test_stopp");
    await emptyTrash();
    expect([await ids("headings"), await ids("projects"), await ids("attachments")]).toEqual([[], [], []]);
    expect(await queue()).toEqual(["task:T purged=1", "heading:H purged=1", "project:P purged=1"]);
    expect((await outbox()).map((r) => r.item_id)).toEqual(["1"]);
  });

  it("a task brought back between two batches stays, with what hangs on it", async () => {
    const number = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $1) ";
    await sql(
      `${number}INSERT INTO tasks (id, title, sort_index, deleted_at, created_at, updated_at) ` +
        "SELECT printf('T%04d', i), 'x', 'a0', $2, $3, $3 FROM n",
      [EMPTYING_BATCH + 1, TRASHED_AT, stamps.created_at],
    );
    const last = `T${String(EMPTYING_BATCH).padStart(4, "0")}`;
    await comment("K", last);
    // The other window restores the last task while the first batch goes out.
    await withWriteBetween(host, "UPDATE tasks SET deleted_at = NULL WHERE id = $1", [last], emptyTrash);
    expect([await ids("tasks"), await ids("comments")]).toEqual([[last], ["K"]]);
    expect(await queue()).toHaveLength(EMPTYING_BATCH);
  });

  it("a task trashed while the trash is being emptied stays in the trash", async () => {
    await task("T", { deleted_at: TRASHED_AT });
    await task("sen");
    await comment("K", "sen");
    // Another window trashes a task between the emptying's reads and its write.
    await withWriteBetween(host, "UPDATE tasks SET deleted_at = $1 WHERE id = 'sen'", [TRASHED_AT], emptyTrash);
    expect(await rows("SELECT id, deleted_at FROM tasks")).toEqual([{ id: "sen", deleted_at: TRASHED_AT }]);
    expect(await ids("comments")).toEqual(["K"]);
    expect(await queue()).toEqual(["task:T purged=1"]);

    await emptyTrash();
    expect([await ids("tasks"), await ids("comments")]).toEqual([[], []]);
    expect(await queue()).toEqual(["task:T purged=1", "task:sen purged=1"]);
  });

  it("a winner that took a loser made here still tells the others when it is purged", async () => {
    // W came from another device; L was made here and never sent, then merged into W.
    await task("W");
    await task("L", { title: "" });
    await queued("task", "L", "created");
    await queued("task", "L", "notes", "anteckning");
    await mergeTasks(await getDatabase(), "W", "L");
    expect(await queue()).toEqual(["task:W notes=anteckning"]);

    await trashTask("W");
    await emptyTrash();
    expect(await ids("tasks")).toEqual([]);
    expect((await queue()).at(-1)).toBe("task:W purged=1");
  });

  it("an empty trash changes nothing and can be emptied twice", async () => {
    await task("T");
    await emptyTrash();
    await emptyTrash();
    expect(await ids("tasks")).toEqual(["T"]);
    expect(await queue()).toEqual([]);
  });
});
