// Applying pulled pages against a real database through the bridge host:
// one table of cases, each on emptied tables, with this device "enhet-har",
// a smaller device id "enhet-dar" and a greater one "enhet-zz".

import { beforeEach, describe, expect, it } from "vitest";
import {
  attachment,
  comment,
  createdClock,
  EARLIER,
  emptyTables,
  heading,
  HERE,
  insert,
  item,
  project,
  queued,
  rows,
  sql,
  tag,
  task,
  THERE,
  usePageHost,
} from "../test/testRows";
import { setSetting } from "../store/settings";
import { createComment } from "../store/comments";
import { addTaskTag, createChecklistItem, removeTaskTag } from "../store/structure";
import { derivedId } from "../store/derivedIds";
import { type ApplyReport, type BackendChange, applyRemoteChanges, cutPullBatch } from "./apply";

const GREATER = "enhet-zz";
const T1 = "2026-06-01T10:00:00Z";
const T2 = "2026-06-01T11:00:00Z";

let version = 0;
function r(
  entityType: string,
  entityId: string,
  field: string,
  value: string | null,
  options: { at?: string; device?: string } = {},
): BackendChange {
  version += 1;
  return {
    entity_type: entityType,
    entity_id: entityId,
    field,
    value,
    occurred_at: options.at ?? T2,
    device_id: options.device ?? THERE,
    version,
  };
}

const clock = (entityType: string, id: string, field: string, at: string, device: string) =>
  insert("field_clock", { entity_type: entityType, entity_id: id, field, occurred_at: at, device_id: device });

interface Case {
  name: string;
  setup?: () => Promise<void>;
  page: () => BackendChange[];
  hasMore?: boolean;
  report: Partial<ApplyReport>;
  /** The expected cursor: "last" for the page's last version. */
  cursor?: number | null | "last" | ((page: BackendChange[]) => number | null);
  check?: () => Promise<void>;
}

const one = async (query: string, values: unknown[] = []) => (await rows(query, values))[0];

describe("applying a pulled page", () => {
  usePageHost();
  beforeEach(async () => {
    await emptyTables();
    await sql("DELETE FROM settings WHERE key LIKE 'sync.tagg-sammanslagen.%'");
    await setSetting("sync.device_id", HERE);
  });

  const cases: Case[] = [
    {
      name: "a page of only this device's rows writes nothing and still moves the cursor",
      setup: () => task("t-own", { title: "lokal" }),
      page: () => [r("task", "t-own", "title", "annan", { device: HERE }), r("task", "t-own", "notes", "x", { device: HERE })],
      report: { own: 2, applied: 0 },
      cursor: "last",
      check: async () => expect(await one("SELECT title FROM tasks WHERE id = 't-own'")).toEqual({ title: "lokal" }),
    },
    {
      name: "equal time, smaller device id: stale",
      setup: async () => {
        await task("t-tie", { title: "min" });
        await clock("task", "t-tie", "title", T2, HERE);
      },
      page: () => [r("task", "t-tie", "title", "deras", { device: THERE })],
      report: { stale: 1, applied: 0 },
      check: async () => expect(await one("SELECT title FROM tasks WHERE id = 't-tie'")).toEqual({ title: "min" }),
    },
    {
      name: "equal time, same device: applied again",
      setup: async () => {
        await task("t-again", { title: "gammal" });
        await clock("task", "t-again", "title", T2, THERE);
      },
      page: () => [r("task", "t-again", "title", "samma", { device: THERE })],
      report: { applied: 1 },
      check: async () =>
        expect(await one("SELECT title, updated_at FROM tasks WHERE id = 't-again'")).toEqual({
          title: "samma",
          updated_at: T2,
        }),
    },
    {
      name: "equal time, greater device id wins",
      setup: async () => {
        await task("t-big", { title: "min" });
        await clock("task", "t-big", "title", T2, HERE);
      },
      page: () => [r("task", "t-big", "title", "störst", { device: GREATER })],
      report: { applied: 1 },
      check: async () => {
        expect(await one("SELECT title FROM tasks WHERE id = 't-big'")).toEqual({ title: "störst" });
        expect(await one("SELECT device_id FROM field_clock WHERE entity_id = 't-big' AND field = 'title'")).toEqual({
          device_id: GREATER,
        });
      },
    },
    {
      name: "an older change loses against a later local clock",
      setup: async () => {
        await task("t-old", { title: "ny" });
        await clock("task", "t-old", "title", T2, HERE);
      },
      page: () => [r("task", "t-old", "title", "gammal", { at: T1, device: GREATER })],
      report: { stale: 1 },
    },
    {
      name: "null for a NOT NULL column is refused and the clock stays",
      setup: async () => {
        await task("t-null", { title: "kvar" });
        await clock("task", "t-null", "title", T1, THERE);
      },
      page: () => [r("task", "t-null", "title", null)],
      report: { unknown: 1, applied: 0 },
      check: async () => {
        expect(await one("SELECT title FROM tasks WHERE id = 't-null'")).toEqual({ title: "kvar" });
        expect(await one("SELECT occurred_at FROM field_clock WHERE entity_id = 't-null'")).toEqual({ occurred_at: T1 });
      },
    },
    {
      name: "local-only columns, row stamps and columns this version lacks are refused",
      setup: () => task("t-local"),
      page: () => [
        r("task", "t-local", "planner_dirty", "1"),
        r("attachment", "a-x", "cache_state", "synced"),
        r("task", "t-local", "updated_at", T1),
        r("task", "t-local", "id", "other"),
        r("task", "t-local", "framtida_kolumn", "x"),
        r("task", "t-local", "title = 'x', notes", "injected"),
        r("okänd_typ", "x", "title", "x"),
      ],
      report: { unknown: 7, applied: 0 },
      check: async () => {
        expect(await one("SELECT id, title, notes, planner_dirty FROM tasks")).toEqual({
          id: "t-local",
          title: "t-local",
          notes: "",
          planner_dirty: 0,
        });
        expect(await rows("SELECT * FROM field_clock")).toEqual([]);
      },
    },
    {
      name: "a reference to a missing project is refused; to a trashed one it is applied",
      setup: async () => {
        await project("p-trash", { deleted_at: T1 });
        await task("t-ref");
        await task("t-ref2");
      },
      page: () => [r("task", "t-ref", "project_id", "p-saknas"), r("task", "t-ref2", "project_id", "p-trash")],
      report: { unknown: 1, applied: 1 },
      check: async () =>
        expect(await rows("SELECT id, project_id FROM tasks ORDER BY id")).toEqual([
          { id: "t-ref", project_id: null },
          { id: "t-ref2", project_id: "p-trash" },
        ]),
    },
    {
      name: "a reference to a row deleted for good, earlier in the page or before it, is applied as none, with its clock",
      setup: async () => {
        await task("t-move", { title: "flyttas" });
        await clock("area", "a-borta", "purged", T1, GREATER);
        await project("p-borta");
      },
      page: () => [
        r("project", "p-borta", "purged", "1"),
        r("task", "t-move", "project_id", "p-borta"),
        r("task", "t-move", "area_id", "a-borta"),
      ],
      report: { purged: 1, applied: 2, unknown: 0 },
      check: async () => {
        expect(await one("SELECT project_id, area_id FROM tasks WHERE id = 't-move'")).toEqual({
          project_id: null,
          area_id: null,
        });
        expect(
          await rows("SELECT field, device_id FROM field_clock WHERE entity_id = 't-move' ORDER BY field"),
        ).toEqual([
          { field: "area_id", device_id: THERE },
          { field: "project_id", device_id: THERE },
        ]);
      },
    },
    {
      name: "purging a project keeps its tasks without project and heading, and removes its headings",
      setup: async () => {
        await project("p-x");
        await heading("h-x", "p-x");
        await task("t-in", { project_id: "p-x", heading_id: "h-x" });
        await queued("project", "p-x", "name", "lokalt namn");
      },
      page: () => [r("project", "p-x", "purged", "1")],
      report: { purged: 1 },
      check: async () => {
        expect(await rows("SELECT id FROM projects")).toEqual([]);
        expect(await rows("SELECT id FROM headings")).toEqual([]);
        expect(await rows("SELECT id, project_id, heading_id FROM tasks")).toEqual([
          { id: "t-in", project_id: null, heading_id: null },
        ]);
        expect(await rows("SELECT * FROM change_queue")).toEqual([]);
      },
    },
    {
      name: "purging a task takes its checklist, tags, comments and attachments, and frees its repeat copies",
      setup: async () => {
        await task("t-p");
        await task("t-copy", { repeat_parent_id: "t-p" });
        await item("i-p", "t-p");
        await tag("g-p");
        await insert("task_tags", { task_id: "t-p", tag_id: "g-p" });
        await comment("c-p", "t-p");
        await attachment("a-c", ["comment", "c-p"]);
        await attachment("a-t", ["task", "t-p"]);
      },
      page: () => [r("task", "t-p", "purged", "1")],
      report: { purged: 1 },
      check: async () => {
        expect(await rows("SELECT id, repeat_parent_id FROM tasks")).toEqual([{ id: "t-copy", repeat_parent_id: null }]);
        for (const table of ["checklist_items", "task_tags", "comments", "attachments"]) {
          expect(await rows(`SELECT * FROM ${table}`)).toEqual([]);
        }
        expect(await rows("SELECT id FROM tags")).toEqual([{ id: "g-p" }]);
      },
    },
    {
      name: "a checklist item whose task does not exist here is not created",
      page: () => [
        r("checklist_item", "i-orphan", "created", "1"),
        r("checklist_item", "i-orphan", "task_id", "t-saknas"),
        r("checklist_item", "i-orphan", "sort_index", "a0"),
        r("checklist_item", "i-orphan", "title", "x"),
      ],
      report: { created: 0, applied: 0, unknown: 1 },
      check: async () => expect(await rows("SELECT * FROM checklist_items")).toEqual([]),
    },
    {
      name: "a creation gets its fields and children in the same page",
      page: () => [
        r("task", "t-new", "created", "1", { at: T1 }),
        r("task", "t-new", "sort_index", "a5"),
        r("task", "t-new", "title", "Ny uppgift"),
        r("checklist_item", "i-new", "created", "1"),
        r("checklist_item", "i-new", "task_id", "t-new"),
        r("checklist_item", "i-new", "sort_index", "a0"),
      ],
      report: { created: 2, applied: 4 },
      check: async () => {
        expect(await one("SELECT title, sort_index, created_at FROM tasks WHERE id = 't-new'")).toEqual({
          title: "Ny uppgift",
          sort_index: "a5",
          created_at: T1,
        });
        expect(await one("SELECT task_id FROM checklist_items WHERE id = 'i-new'")).toEqual({ task_id: "t-new" });
      },
    },
    {
      name: "an attachment from another device waits to be downloaded, stamped with its creation time",
      setup: () => task("t-att"),
      page: () => [
        r("attachment", "a-new", "created", "1", { at: T1 }),
        r("attachment", "a-new", "attachable_type", "task", { at: T1 }),
        r("attachment", "a-new", "attachable_id", "t-att", { at: T1 }),
        r("attachment", "a-new", "filename", "f.pdf", { at: T1 }),
        r("attachment", "a-new", "sort_index", "a0", { at: T1 }),
      ],
      report: { created: 1 },
      check: async () =>
        expect(await one("SELECT cache_state, created_at, updated_at FROM attachments WHERE id = 'a-new'")).toEqual({
          cache_state: "not_downloaded",
          created_at: T1,
          updated_at: T1,
        }),
    },
    ...(["removed here", "live"] as const).map(
      (state): Case => ({
        name: `the cloud place of a file arriving for an attachment ${state}: ${state === "live" ? "kept" : "the file is queued for deletion"}`,
        setup: async () => {
          await task("t-place");
          await attachment("a-place", ["task", "t-place"], {
            cache_state: "not_downloaded",
            deleted_at: state === "live" ? null : T1,
          });
        },
        page: () => [
          r("attachment", "a-place", "storage", "onedrive"),
          r("attachment", "a-place", "drive_id", "d-1"),
          r("attachment", "a-place", "item_id", "i-1"),
          r("attachment", "a-place", "web_url", "https://example.com/f"),
        ],
        report: { applied: 4 },
        check: async () =>
          expect(await rows("SELECT drive_id, item_id, web_url FROM cloud_deletions")).toEqual(
            state === "live" ? [] : [{ drive_id: "d-1", item_id: "i-1", web_url: "https://example.com/f" }],
          ),
      }),
    ),
    {
      name: "with more to come, a creation at position 2 lacking its sort_index stops the page before it",
      setup: () => task("t-cut"),
      page: () => [
        r("task", "t-cut", "title", "a"),
        r("task", "t-cut", "notes", "b"),
        r("task", "t-next", "created", "1"),
        r("task", "t-next", "title", "sen"),
      ],
      hasMore: true,
      report: { applied: 2, created: 0 },
      cursor: (page) => page[1]!.version,
      check: async () => expect(await rows("SELECT id FROM tasks WHERE id = 't-next'")).toEqual([]),
    },
    {
      name: "with more to come, an incomplete creation at position 0 applies nothing and gives no cursor",
      page: () => [r("task", "t-first", "created", "1"), r("task", "t-first", "title", "x")],
      hasMore: true,
      report: { applied: 0, created: 0 },
      cursor: null,
    },
    {
      name: "a tag set replaces the task's tags, skipping unknown tags; an empty one removes all",
      setup: async () => {
        await task("t-tags");
        await task("t-none");
        for (const id of ["g-a", "g-b", "g-c"]) await tag(id);
        await insert("task_tags", { task_id: "t-tags", tag_id: "g-a" });
        await insert("task_tags", { task_id: "t-none", tag_id: "g-a" });
      },
      page: () => [r("task", "t-tags", "tags", "g-b,g-c,g-okänd"), r("task", "t-none", "tags", "")],
      report: { applied: 2 },
      check: async () =>
        expect(await rows("SELECT task_id, tag_id FROM task_tags ORDER BY task_id, tag_id")).toEqual([
          { task_id: "t-tags", tag_id: "g-b" },
          { task_id: "t-tags", tag_id: "g-c" },
        ]),
    },
    {
      name: "two tasks with one Planner task: the derived id stays",
      setup: async () => {
        const derived = await derivedId("planner.task", "PT-1");
        await task(derived, { planner_task_id: "PT-1", origin: "planner" });
        await task("t-dup");
        await item("i-dup", "t-dup");
      },
      page: () => [r("task", "t-dup", "planner_task_id", "PT-1")],
      report: { applied: 1, merged: 1 },
      check: async () => {
        const derived = await derivedId("planner.task", "PT-1");
        expect(await rows("SELECT id FROM tasks")).toEqual([{ id: derived }]);
        expect(await one("SELECT task_id FROM checklist_items WHERE id = 'i-dup'")).toEqual({ task_id: derived });
      },
    },
    {
      name: "two tasks with one mail and no derived id: the smaller id stays",
      setup: async () => {
        await task("t-b", { todo_external_id: "M-1" });
        await task("t-c");
      },
      page: () => [r("task", "t-c", "todo_external_id", "M-1")],
      report: { applied: 1, merged: 1 },
      check: async () => expect(await rows("SELECT id FROM tasks")).toEqual([{ id: "t-b" }]),
    },
    {
      name: "a checklist item that came to share its Planner item id with another is removed, the greater id",
      setup: async () => {
        await task("t-ck");
        await item("i-1", "t-ck", { planner_item_id: "P-9" });
        await item("i-2", "t-ck");
      },
      page: () => [r("checklist_item", "i-2", "planner_item_id", "P-9")],
      report: { applied: 1, merged: 1 },
      check: async () => expect(await rows("SELECT id FROM checklist_items")).toEqual([{ id: "i-1" }]),
    },
    {
      name: "a time written with an offset is the same instant as with Z",
      setup: async () => {
        await task("t-off", { title: "min" });
        await clock("task", "t-off", "title", T2, HERE);
      },
      page: () => [r("task", "t-off", "title", "deras", { at: "2026-06-01T11:00:00.500+00:00", device: THERE })],
      report: { stale: 1 },
    },
    // Two live tags of one name meet in a pull: the smaller id stays with
    // the links of both, whichever way the name arrived.
    {
      name: "a tag made elsewhere under the name of a live tag with a greater id takes that tag's links",
      setup: async () => {
        await tag("tg-b", { name: "jobb" });
        await task("t-1");
        await insert("task_tags", { task_id: "t-1", tag_id: "tg-b" });
        await createdClock("tag", "tg-b", HERE);
      },
      page: () => [r("tag", "tg-a", "created", "1"), r("tag", "tg-a", "name", "jobb"), r("tag", "tg-a", "sort_index", "a1")],
      report: { created: 1, merged: 1 },
      check: async () => {
        expect(await rows("SELECT id, name, deleted_at FROM tags")).toEqual([{ id: "tg-a", name: "jobb", deleted_at: null }]);
        expect(await rows("SELECT task_id, tag_id FROM task_tags")).toEqual([{ task_id: "t-1", tag_id: "tg-a" }]);
        expect(await rows("SELECT entity_id, field, value FROM change_queue")).toEqual([
          { entity_id: "tg-b", field: "purged", value: "tg-a" },
        ]);
      },
    },
    {
      name: "a tag made elsewhere under the name of a live tag with a smaller id goes into it, and its tag sets find it",
      setup: async () => {
        await tag("tg-a", { name: "jobb" });
        await task("t-1");
      },
      page: () => [
        r("tag", "tg-b", "created", "1"),
        r("tag", "tg-b", "name", "jobb"),
        r("tag", "tg-b", "sort_index", "a1"),
        r("task", "t-1", "tags", "tg-b"),
      ],
      report: { created: 0, merged: 1, applied: 1 },
      check: async () => {
        expect(await rows("SELECT id FROM tags")).toEqual([{ id: "tg-a" }]);
        expect(await rows("SELECT task_id, tag_id FROM task_tags")).toEqual([{ task_id: "t-1", tag_id: "tg-a" }]);
        const later = await applyRemoteChanges([r("task", "t-1", "tags", "tg-b", { at: "2026-06-01T12:00:00Z" })], false);
        expect(later.report.applied).toBe(1);
        expect(await rows("SELECT tag_id FROM task_tags")).toEqual([{ tag_id: "tg-a" }]);
      },
    },
    ...[
      { how: "a rename", setup: () => tag("tg-b", { name: "hem" }), change: ["name", "jobb"] as const },
      {
        how: "a restore from the trash",
        setup: () => tag("tg-b", { name: "jobb", deleted_at: EARLIER }),
        change: ["deleted_at", null] as const,
      },
    ].map(({ how, setup, change }) => ({
      name: `${how} to the name of a live tag with a smaller id merges the tag into it`,
      setup: async () => {
        await tag("tg-a", { name: "jobb" });
        await setup();
        await task("t-2");
        await insert("task_tags", { task_id: "t-2", tag_id: "tg-b" });
      },
      page: () => [r("tag", "tg-b", change[0], change[1])],
      report: { merged: 1 },
      check: async () => {
        expect(await rows("SELECT id, name, deleted_at FROM tags")).toEqual([{ id: "tg-a", name: "jobb", deleted_at: null }]);
        expect(await rows("SELECT tag_id FROM task_tags")).toEqual([{ tag_id: "tg-a" }]);
      },
    })),
    {
      name: "a rename to the name of a live tag with a greater id keeps the renamed tag",
      setup: async () => {
        await tag("tg-a", { name: "hem" });
        await tag("tg-b", { name: "jobb" });
        await task("t-2");
        await insert("task_tags", { task_id: "t-2", tag_id: "tg-b" });
      },
      page: () => [r("tag", "tg-a", "name", "jobb")],
      report: { applied: 1, merged: 1 },
      check: async () => {
        expect(await rows("SELECT id, name FROM tags")).toEqual([{ id: "tg-a", name: "jobb" }]);
        expect(await rows("SELECT tag_id FROM task_tags")).toEqual([{ tag_id: "tg-a" }]);
      },
    },
    {
      name: "names that differ only in letter case stay two tags",
      setup: () => tag("tg-b", { name: "Jobb" }),
      page: () => [r("tag", "tg-a", "created", "1"), r("tag", "tg-a", "name", "jobb"), r("tag", "tg-a", "sort_index", "a1")],
      report: { created: 1, merged: 0 },
      check: async () => expect(await rows("SELECT id FROM tags ORDER BY id")).toEqual([{ id: "tg-a" }, { id: "tg-b" }]),
    },
    {
      name: "another device's merge moves the merged tag's links here before it goes",
      setup: async () => {
        await tag("tg-a", { name: "jobb" });
        await tag("tg-b", { name: "hem" });
        await task("t-3");
        await insert("task_tags", { task_id: "t-3", tag_id: "tg-b" });
      },
      page: () => [r("tag", "tg-b", "purged", "tg-a")],
      report: { purged: 1 },
      check: async () => {
        expect(await rows("SELECT id FROM tags")).toEqual([{ id: "tg-a" }]);
        expect(await rows("SELECT tag_id FROM task_tags")).toEqual([{ tag_id: "tg-a" }]);
      },
    },
    // A creation and a purge of one id: the later of the two by the clock
    // decides, in either order of arrival.
    {
      name: "a creation older than the purge known here is not carried out",
      setup: () => clock("task", "t-gone", "purged", T2, HERE),
      page: () => [r("task", "t-gone", "created", "1", { at: T1 }), r("task", "t-gone", "sort_index", "a0", { at: T1 })],
      report: { created: 0, stale: 1 },
      check: async () => expect(await rows("SELECT id FROM tasks")).toEqual([]),
    },
    {
      name: "a creation later than the purge known here makes the row again",
      setup: () => clock("task", "t-again", "purged", T1, HERE),
      page: () => [r("task", "t-again", "created", "1"), r("task", "t-again", "sort_index", "a0")],
      report: { created: 1 },
      check: async () => expect(await rows("SELECT id FROM tasks")).toEqual([{ id: "t-again" }]),
    },
    {
      name: "a purge older than the creation known here leaves the row",
      setup: async () => {
        await task("t-made");
        await clock("task", "t-made", "created", T2, HERE);
      },
      page: () => [r("task", "t-made", "purged", "1", { at: T1 })],
      report: { purged: 0, stale: 1 },
      check: async () => expect(await rows("SELECT id FROM tasks")).toEqual([{ id: "t-made" }]),
    },
    // A row deleted for good and made again (a flagged mail brought in once
    // more): what belongs to its earlier life stays out.
    ...(() => {
      const T0 = "2026-06-01T09:00:00Z";
      const T3 = "2026-06-01T12:00:00Z";
      const remade = async (id: string) => {
        await task(id, { title: "ny" });
        await clock("task", id, "purged", T1, THERE);
        await clock("task", id, "created", T2, THERE);
      };
      return [
        {
          name: "a purge that loses against a later creation still takes the row's earlier fields, children and tags",
          setup: async () => {
            await task("t-life", { title: "gammal", notes: "gamla rader" });
            await clock("task", "t-life", "created", T2, GREATER);
            await clock("task", "t-life", "sort_index", T2, GREATER);
            await clock("task", "t-life", "title", T2, GREATER);
            await clock("task", "t-life", "notes", T0, THERE);
            await comment("k-old", "t-life");
            await clock("comment", "k-old", "created", T0, THERE);
            await comment("k-new", "t-life");
            await clock("comment", "k-new", "created", T3, THERE);
            await tag("g-1");
            await insert("task_tags", { task_id: "t-life", tag_id: "g-1" });
            await clock("task", "t-life", "tags", T0, THERE);
          },
          page: () => [r("task", "t-life", "purged", "1", { at: T1 })],
          report: { stale: 1, purged: 0 },
          check: async () => {
            expect(await one("SELECT title, notes FROM tasks WHERE id = 't-life'")).toEqual({ title: "gammal", notes: "" });
            expect(await rows("SELECT id FROM comments")).toEqual([{ id: "k-new" }]);
            expect(await rows("SELECT * FROM task_tags")).toEqual([]);
          },
        },
        {
          name: "a comment made for a task's earlier life is not made; one made later is",
          setup: () => remade("t-again2"),
          page: () => [
            r("comment", "k-early", "created", "1", { at: T1 }),
            r("comment", "k-early", "task_id", "t-again2", { at: T1 }),
            r("comment", "k-early", "written_at", T1, { at: T1 }),
            r("comment", "k-late", "created", "1", { at: T3 }),
            r("comment", "k-late", "task_id", "t-again2", { at: T3 }),
            r("comment", "k-late", "written_at", T3, { at: T3 }),
          ],
          report: { created: 1 },
          check: async () => expect(await rows("SELECT id FROM comments")).toEqual([{ id: "k-late" }]),
        },
        {
          name: "a change older than a task's new creation is stale, a pointer at that earlier life is cleared",
          setup: async () => {
            await remade("t-again3");
            await task("t-copy");
          },
          page: () => [
            r("task", "t-again3", "notes", "gammal", { at: T1 }),
            r("task", "t-copy", "repeat_parent_id", "t-again3", { at: T1 }),
          ],
          report: { stale: 1, applied: 1 },
          check: async () => {
            expect(await one("SELECT notes FROM tasks WHERE id = 't-again3'")).toEqual({ notes: "" });
            expect(await one("SELECT repeat_parent_id FROM tasks WHERE id = 't-copy'")).toEqual({ repeat_parent_id: null });
          },
        },
        {
          name: "this device's own change later than a task's new creation is applied again (the purge wiped it here)",
          setup: () => remade("t-again4"),
          page: () => [r("task", "t-again4", "notes", "min", { at: T3, device: HERE })],
          report: { applied: 1, own: 0 },
          check: async () => expect(await one("SELECT notes FROM tasks WHERE id = 't-again4'")).toEqual({ notes: "min" }),
        },
      ] satisfies Case[];
    })(),
  ];

  it.each(cases)("$name", async (c) => {
    await c.setup?.();
    const page = c.page();
    const { report, cursor } = await applyRemoteChanges(page, c.hasMore ?? false);
    expect(report).toMatchObject(c.report);
    const expected =
      c.cursor === undefined || c.cursor === "last"
        ? page[page.length - 1]!.version
        : typeof c.cursor === "function"
          ? c.cursor(page)
          : c.cursor;
    expect(cursor).toBe(expected);
    await c.check?.();
  });

  it.each([
    ["last", [r("task", "t-bad", "title", "ny"), r("task", "t-bad", "notes", "x", { at: "igår" })]],
    ["first", [r("task", "t-bad", "notes", "x", { at: "igår" }), r("task", "t-bad", "title", "ny")]],
  ])("a row whose time does not parse is passed over and reported, the rest lands (bad row %s)", async (_, page) => {
    await task("t-bad", { title: "kvar" });
    const { report, cursor, refused } = await applyRemoteChanges(page, false);
    expect(report.applied).toBe(1);
    expect(cursor).toBe(page[1]!.version);
    expect(refused).toEqual([
      "Ändringen av notes hos uppgiften t-bad från en annan enhet hoppades över: Ogiltig tidsstämpel: igår.",
    ]);
    expect(await one("SELECT title, notes FROM tasks WHERE id = 't-bad'")).toEqual({ title: "ny", notes: "" });
  });

  it("a creation without its required fields on the last page fails with the missing fields named", async () => {
    await expect(applyRemoteChanges([r("heading", "h-inc", "created", "1"), r("heading", "h-inc", "name", "x")], false))
      .rejects.toThrow("Skapandet av heading h-inc saknar project_id, sort_index i loggen.");
  });

  it("applying the same log again changes nothing", async () => {
    const page = [
      r("task", "t-re", "created", "1", { at: T1 }),
      r("task", "t-re", "sort_index", "a0", { at: T1 }),
      r("task", "t-re", "title", "en", { at: T1 }),
      r("task", "t-re", "title", "två"),
    ];
    await applyRemoteChanges(page, false);
    const before = await rows("SELECT * FROM tasks");
    const second = await applyRemoteChanges(page, false);
    expect(second.report.created).toBe(0);
    expect(await rows("SELECT * FROM tasks")).toEqual(before);
    expect(await rows("SELECT * FROM change_queue")).toEqual([]);
  });

  // The user acts on a task or tag while the sync runs, and the sync's page
  // lands between the moment the user chose the row and the write: the write
  // is queued behind the page's (as it is then) and meets the rows as the page
  // left them. It never fails on the database's foreign keys.
  describe("an edit queued behind a pulled page that removed what it names", () => {
    const taskPurged = async () => {
      await task("t-u");
      await tag("tg-a", { name: "jobb" });
      await insert("task_tags", { task_id: "t-u", tag_id: "tg-a" });
      return [r("task", "t-u", "purged", "1")];
    };
    // Made here under a name another device gave a tag with a smaller id: the
    // pull merges it into that one.
    const tagMerged = async (linked: boolean) => {
      await task("t-1");
      await tag("tg-b", { name: "jobb" });
      await createdClock("tag", "tg-b", HERE);
      if (linked) await insert("task_tags", { task_id: "t-1", tag_id: "tg-b" });
      return [r("tag", "tg-a", "created", "1"), r("tag", "tg-a", "name", "jobb"), r("tag", "tg-a", "sort_index", "a1")];
    };
    const taskRecords = () => rows("SELECT entity_id, field, value FROM change_queue WHERE entity_type = 'task'");

    it.each([
      {
        name: "tagging a task deleted for good writes and records nothing",
        setup: taskPurged,
        act: () => addTaskTag("t-u", "tg-a"),
        check: async () => {
          expect(await rows("SELECT task_id FROM task_tags")).toEqual([]);
          expect(await taskRecords()).toEqual([]);
        },
      },
      {
        name: "untagging a task deleted for good writes and records nothing",
        setup: taskPurged,
        act: () => removeTaskTag("t-u", "tg-a"),
        check: async () => expect(await taskRecords()).toEqual([]),
      },
      {
        name: "a comment on a task deleted for good is refused in words",
        setup: taskPurged,
        act: () => createComment("t-u", "hej"),
        refused: "Uppgiften som kommentaren skulle skrivas på finns inte längre.",
        check: async () => expect(await rows("SELECT id FROM comments UNION ALL SELECT change_id FROM change_queue")).toEqual([]),
      },
      {
        name: "a checklist item on a task deleted for good is refused in words",
        setup: taskPurged,
        act: () => createChecklistItem("t-u", "punkt"),
        refused: "Uppgiften som punkten skulle läggas till finns inte längre.",
        check: async () =>
          expect(await rows("SELECT id FROM checklist_items UNION ALL SELECT change_id FROM change_queue")).toEqual([]),
      },
      {
        name: "tagging with a tag merged into another links that one",
        setup: () => tagMerged(false),
        act: () => addTaskTag("t-1", "tg-b"),
        check: async () => {
          expect(await rows("SELECT task_id, tag_id FROM task_tags")).toEqual([{ task_id: "t-1", tag_id: "tg-a" }]);
          expect(await taskRecords()).toEqual([{ entity_id: "t-1", field: "tags", value: "tg-a" }]);
        },
      },
      {
        name: "untagging a tag merged into another removes the link to that one",
        setup: () => tagMerged(true),
        act: () => removeTaskTag("t-1", "tg-b"),
        check: async () => {
          expect(await rows("SELECT task_id FROM task_tags")).toEqual([]);
          expect(await taskRecords()).toEqual([{ entity_id: "t-1", field: "tags", value: "" }]);
        },
      },
      {
        name: "tagging with a tag deleted for good is refused in words",
        setup: async () => {
          await task("t-1");
          await tag("tg-c", { name: "hem" });
          return [r("tag", "tg-c", "purged", "1")];
        },
        act: () => addTaskTag("t-1", "tg-c"),
        refused: "Taggen som uppgiften skulle få finns inte längre.",
        check: async () => {
          expect(await rows("SELECT task_id FROM task_tags")).toEqual([]);
          expect(await taskRecords()).toEqual([]);
        },
      },
    ])("$name", async ({ setup, act, refused, check }) => {
      const page = await setup();
      const pulled = applyRemoteChanges(page, false);
      const edit = act();
      await pulled;
      if (refused === undefined) await edit;
      else await expect(edit).rejects.toThrow(refused);
      await check();
    });
  });
});

describe("cutting a page", () => {
  it("passes over creations of entity types without a table and own creations", () => {
    version = 0;
    const page = [r("okänd", "x", "created", "1"), r("task", "t", "created", "1", { device: HERE }), r("task", "u", "title", "x")];
    expect(cutPullBatch(page, true, HERE)).toEqual({ kept: page, cursor: 3 });
  });
});
