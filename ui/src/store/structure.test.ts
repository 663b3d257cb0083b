// The structure writers against the real native side: the bridge host with
// its database service and a real vimra.db. Each writer is run on a small
// fixture and judged by the change records it leaves and the rows it writes.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { BridgeHost } from "../bridge/host";
import { closeHost, openHost } from "../test/testRows";
import { getDatabase } from "./db";
import {
  addTaskTag,
  clearProjectContents,
  createArea,
  createChecklistItem,
  createFilter,
  createHeading,
  createProject,
  createTag,
  deleteArea,
  deleteChecklistItem,
  deleteHeading,
  findOrCreateTag,
  joinEmoji,
  removeEmptyChecklistItems,
  removeTaskTag,
  renameArea,
  renameTag,
  renameHeading,
  setHeadingCollapsed,
  splitEmoji,
  tickChecklistItem,
  trashProject,
  updateFilter,
  updateRow,
} from "./structure";

const NOW = "2026-05-13T10:00:00Z";
const EARLIER = "2026-05-01T08:00:00Z";
const stamps = { created_at: EARLIER, updated_at: EARLIER };

describe("splitEmoji and joinEmoji", () => {
  it.each([
    ["a house, a blank and a word", "🏠 Hem", { emoji: "🏠", name: "Hem" }],
    ["the house alone", " 🏠 ", { emoji: null, name: "🏠" }],
    ["a word between blanks", "  Hem  ", { emoji: null, name: "Hem" }],
    ["a flag", "🇸🇪Sverige", { emoji: "🇸🇪", name: "Sverige" }],
    ["a joined family", "👨‍👩‍👧 Familj", { emoji: "👨‍👩‍👧", name: "Familj" }],
    ["a skin tone", "👍🏽 Klart", { emoji: "👍🏽", name: "Klart" }],
    ["a variation selector", "❤️ Viktigt", { emoji: "❤️", name: "Viktigt" }],
    ["an emoji later in the name", "Hem 🏠", { emoji: null, name: "Hem 🏠" }],
    ["a digit", "1 Först", { emoji: null, name: "1 Först" }],
  ])("%s", (_, text, parts) => {
    expect(splitEmoji(text)).toEqual(parts);
  });

  it("joins with one blank, or gives the name alone", () => {
    expect(joinEmoji("🏠", "Hem")).toBe("🏠 Hem");
    expect(joinEmoji(null, "Hem")).toBe("Hem");
  });
});

describe("against the bridge host", () => {
  let host: BridgeHost;

  beforeAll(async () => {
    host = await openHost();
  });
  afterAll(() => closeHost(host));
  afterEach(() => {
    vi.useRealTimers();
  });

  async function sql(query: string, values: unknown[] = []): Promise<void> {
    await (await getDatabase()).execute(query, values);
  }
  async function rows<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
    return (await getDatabase()).select<T>(query, values);
  }
  function insert(table: string, row: Record<string, unknown>): Promise<void> {
    const names = Object.keys(row);
    return sql(
      `INSERT INTO ${table} (${names.join(", ")}) VALUES (${names.map((_, i) => `$${i + 1}`).join(", ")})`,
      Object.values(row),
    );
  }
  const area = (id: string, extra: Record<string, unknown> = {}) =>
    insert("areas", { id, name: id, sort_index: "a0", ...stamps, ...extra });
  const project = (id: string, extra: Record<string, unknown> = {}) =>
    insert("projects", { id, name: id, sort_index: "a0", ...stamps, ...extra });
  const heading = (id: string, projectId: string, extra: Record<string, unknown> = {}) =>
    insert("headings", { id, project_id: projectId, name: id, sort_index: "a0", ...stamps, ...extra });
  const task = (id: string, extra: Record<string, unknown> = {}) =>
    insert("tasks", { id, title: id, sort_index: "a0", ...stamps, ...extra });
  const item = (id: string, taskId: string, extra: Record<string, unknown> = {}) =>
    insert("checklist_items", { id, task_id: taskId, sort_index: "a0", ...stamps, ...extra });

  /** The queue as [entity type, entity id, field, value], with new ids shown as "ny". */
  async function records(known: ReadonlySet<string>): Promise<[string, string, string, string | null][]> {
    const queued = await rows<{ entity_type: string; entity_id: string; field: string; value: string | null }>(
      "SELECT entity_type, entity_id, field, value FROM change_queue ORDER BY seq",
    );
    return queued.map((r) => [r.entity_type, known.has(r.entity_id) ? r.entity_id : "ny", r.field, r.value]);
  }

  beforeEach(async () => {
    for (const table of ["change_queue", "field_clock", "task_tags", "checklist_items", "notifications"]) {
      await sql(`DELETE FROM ${table}`);
    }
    for (const table of ["tasks", "headings", "projects", "areas", "tags", "filters"]) await sql(`DELETE FROM ${table}`);
  });

  type Case = {
    writer: string;
    setup: () => Promise<unknown>;
    act: () => Promise<unknown>;
    result?: unknown;
    expected: [string, string, string, string | null][];
  };

  const cases: Case[] = [
    {
      writer: "createArea after a live area leaves out its empty notes and null emoji",
      setup: () => area("A1", { sort_index: "a4" }),
      act: () => createArea("Hem"),
      expected: [
        ["area", "ny", "created", "1"],
        ["area", "ny", "name", "Hem"],
        ["area", "ny", "sort_index", "a5"],
      ],
    },
    {
      writer: "renameArea keeps the emoji apart",
      setup: () => area("A1", { name: "Hem" }),
      act: () => renameArea("A1", "🏠 Hem"),
      expected: [["area", "A1", "emoji", "🏠"]],
    },
    {
      writer: "deleteArea refuses while a completed live project lies in it",
      setup: async () => {
        await area("A1");
        await project("P1", { area_id: "A1", completed_at: EARLIER });
      },
      act: () => deleteArea("A1"),
      result: false,
      expected: [],
    },
    {
      writer: "deleteArea with only a trashed project in it",
      setup: async () => {
        await area("A1");
        await project("P1", { area_id: "A1", deleted_at: EARLIER });
      },
      act: () => deleteArea("A1"),
      result: true,
      expected: [["area", "A1", "deleted_at", NOW]],
    },
    {
      writer: "createProject after every live project, whatever its area",
      setup: async () => {
        await area("A1");
        await project("P1", { sort_index: "a7" });
        await project("P9", { sort_index: "b00", deleted_at: EARLIER });
      },
      act: () => createProject("A1", "Bygg"),
      expected: [
        ["project", "ny", "created", "1"],
        ["project", "ny", "area_id", "A1"],
        ["project", "ny", "name", "Bygg"],
        ["project", "ny", "sort_index", "a8"],
      ],
    },
    {
      writer: "trashProject records its live tasks, headings and itself, a Planner task's created record first",
      setup: async () => {
        await project("P1");
        await task("T1", { project_id: "P1" });
        await task("T2", { project_id: "P1", completed_at: EARLIER, sort_index: "a1" });
        await task("T3", { project_id: "P1", planner_task_id: "pl-3", origin: "planner", sort_index: "a2" });
        await task("T4", { project_id: "P1", deleted_at: EARLIER });
        await heading("H1", "P1");
        await heading("H2", "P1", { sort_index: "a1" });
      },
      act: () => trashProject("P1"),
      expected: [
        ["task", "T3", "created", "1"],
        ["task", "T3", "project_id", "P1"],
        ["task", "T3", "sort_index", "a2"],
        ["task", "T3", "origin", "planner"],
        ["task", "T3", "planner_task_id", "pl-3"],
        ["task", "T1", "deleted_at", NOW],
        ["task", "T2", "deleted_at", NOW],
        ["task", "T3", "deleted_at", NOW],
        ["heading", "H1", "deleted_at", NOW],
        ["heading", "H2", "deleted_at", NOW],
        ["project", "P1", "deleted_at", NOW],
      ],
    },
    {
      writer: "clearProjectContents trashes the content and leaves the project",
      setup: async () => {
        await project("P1");
        await task("T1", { project_id: "P1" });
        await task("T4", { project_id: "P1", deleted_at: EARLIER });
        await heading("H1", "P1");
      },
      act: () => clearProjectContents("P1"),
      result: { tasks: 1, headings: 1 },
      expected: [
        ["task", "T1", "deleted_at", NOW],
        ["heading", "H1", "deleted_at", NOW],
      ],
    },
    {
      writer: "createHeading after the project's live headings only",
      setup: async () => {
        await project("P1");
        await project("P2");
        await heading("H1", "P1", { sort_index: "a3" });
        await heading("H2", "P2", { sort_index: "a9" });
      },
      act: () => createHeading("P1", "Tak"),
      expected: [
        ["heading", "ny", "created", "1"],
        ["heading", "ny", "project_id", "P1"],
        ["heading", "ny", "name", "Tak"],
        ["heading", "ny", "sort_index", "a4"],
      ],
    },
    {
      writer: "renameHeading trims and an unchanged name records nothing",
      setup: async () => {
        await project("P1");
        await heading("H1", "P1", { name: "Tak" });
      },
      act: () => renameHeading("H1", "  Tak "),
      expected: [],
    },
    {
      writer: "setHeadingCollapsed stores 1",
      setup: async () => {
        await project("P1");
        await heading("H1", "P1");
      },
      act: () => setHeadingCollapsed("H1", true),
      expected: [["heading", "H1", "collapsed", "1"]],
    },
    {
      writer: "deleteHeading moves every task of the heading up into the project",
      setup: async () => {
        await project("P1");
        await heading("H1", "P1");
        await task("T1", { project_id: "P1", heading_id: "H1" });
        await task("T2", { project_id: "P1", heading_id: "H1", deleted_at: EARLIER });
        await task("T3", { project_id: "P1" });
      },
      act: () => deleteHeading("H1"),
      expected: [
        ["task", "T1", "heading_id", null],
        ["task", "T2", "heading_id", null],
        ["heading", "H1", "deleted_at", NOW],
      ],
    },
    {
      writer: "createTag trims its name and takes a palette colour",
      setup: async () => undefined,
      act: () => createTag("  brådskande ", "röd"),
      expected: [
        ["tag", "ny", "created", "1"],
        ["tag", "ny", "name", "brådskande"],
        ["tag", "ny", "color", "röd"],
        ["tag", "ny", "sort_index", "a0"],
      ],
    },
    {
      writer: "findOrCreateTag finds a live tag in other letter case with blanks around it",
      setup: () => insert("tags", { id: "G1", name: "Brådskande", sort_index: "a0", ...stamps }),
      act: () => findOrCreateTag("  BRÅDSKANDE "),
      result: "G1",
      expected: [],
    },
    {
      writer: "addTaskTag twice leaves one link and the tag set queued once",
      setup: async () => {
        await task("T1");
        await insert("tags", { id: "G2", name: "b", sort_index: "a0", ...stamps });
        await insert("tags", { id: "G1", name: "a", sort_index: "a1", ...stamps });
        await insert("task_tags", { task_id: "T1", tag_id: "G2" });
      },
      act: async () => {
        await addTaskTag("T1", "G1");
        await addTaskTag("T1", "G1");
      },
      expected: [["task", "T1", "tags", "G1,G2"]],
    },
    {
      writer: "removeTaskTag of the last tag records the empty set",
      setup: async () => {
        await task("T1");
        await insert("tags", { id: "G1", name: "a", sort_index: "a0", ...stamps });
        await insert("task_tags", { task_id: "T1", tag_id: "G1" });
      },
      act: () => removeTaskTag("T1", "G1"),
      expected: [["task", "T1", "tags", ""]],
    },
    {
      writer: "createFilter is not pinned, so its favorite 0 is recorded",
      setup: async () => undefined,
      act: () => createFilter(" Idag ", "idag"),
      expected: [
        ["filter", "ny", "created", "1"],
        ["filter", "ny", "name", "Idag"],
        ["filter", "ny", "query", "idag"],
        ["filter", "ny", "favorite", "0"],
        ["filter", "ny", "sort_index", "a0"],
      ],
    },
    {
      writer: "updateFilter with no parts writes nothing",
      setup: () => insert("filters", { id: "F1", name: "f", query: "idag", sort_index: "a0", ...stamps }),
      act: () => updateFilter("F1", {}),
      expected: [],
    },
    {
      writer: "createChecklistItem on a local task",
      setup: () => task("T1"),
      act: () => createChecklistItem("T1", "Mjölk"),
      expected: [
        ["checklist_item", "ny", "created", "1"],
        ["checklist_item", "ny", "task_id", "T1"],
        ["checklist_item", "ny", "title", "Mjölk"],
        ["checklist_item", "ny", "sort_index", "a0"],
      ],
    },
    {
      writer: "createChecklistItem on a Planner task records nothing",
      setup: () => task("T1", { planner_task_id: "pl-1", origin: "planner" }),
      act: () => createChecklistItem("T1", "Mjölk"),
      expected: [],
    },
    {
      writer: "tickChecklistItem on a local task",
      setup: async () => {
        await task("T1");
        await item("K1", "T1");
      },
      act: () => tickChecklistItem("K1", true),
      expected: [["checklist_item", "K1", "done_at", NOW]],
    },
    {
      writer: "tickChecklistItem on a Planner task records nothing",
      setup: async () => {
        await task("T1", { planner_task_id: "pl-1", origin: "planner" });
        await item("K1", "T1");
      },
      act: () => tickChecklistItem("K1", true),
      expected: [],
    },
    {
      writer: "removeEmptyChecklistItems purges an item of blanks and keeps one letter",
      setup: async () => {
        await task("T1");
        await item("K1", "T1", { title: " \t " });
        await item("K2", "T1", { title: "x" });
      },
      act: () => removeEmptyChecklistItems("T1"),
      expected: [["checklist_item", "K1", "purged", "1"]],
    },
    {
      writer: "deleteChecklistItem of an item that never left this device leaves no record",
      setup: () => task("T1"),
      act: async () => deleteChecklistItem(await createChecklistItem("T1", "x")),
      expected: [],
    },
    {
      writer: "updateRow of a notification records only the changed column",
      setup: () =>
        insert("notifications", { id: "N1", kind: "k", title: "Rubrik", occurred_at: EARLIER, ...stamps }),
      act: () => updateRow("notifications", "N1", { title: "Rubrik", read_at: NOW }),
      expected: [["notification", "N1", "read_at", NOW]],
    },
  ];

  it.each(cases)("$writer", async ({ setup, act, result, expected }) => {
    await setup();
    await sql("DELETE FROM change_queue");
    await sql("DELETE FROM field_clock");
    const known = new Set(
      (
        await rows<{ id: string }>(
          "SELECT id FROM areas UNION SELECT id FROM projects UNION SELECT id FROM headings UNION SELECT id FROM tasks " +
            "UNION SELECT id FROM tags UNION SELECT id FROM filters UNION SELECT id FROM checklist_items " +
            "UNION SELECT id FROM notifications",
        )
      ).map((r) => r.id),
    );
    vi.useFakeTimers({ now: new Date(NOW), toFake: ["Date"] });
    const answer = await act();
    if (result !== undefined) expect(answer).toEqual(result);
    expect(await records(known)).toEqual(expected);
  });

  describe("rows written", () => {
    beforeEach(() => {
      vi.useFakeTimers({ now: new Date(NOW), toFake: ["Date"] });
    });

    it("trashProject gives the project and what it trashed one deleted_at; earlier trash keeps its own", async () => {
      await project("P1");
      await task("T1", { project_id: "P1" });
      await task("T4", { project_id: "P1", deleted_at: EARLIER });
      await heading("H1", "P1");
      await trashProject("P1");
      expect(
        await rows(
          "SELECT id, deleted_at FROM projects UNION ALL SELECT id, deleted_at FROM tasks " +
            "UNION ALL SELECT id, deleted_at FROM headings ORDER BY id",
        ),
      ).toEqual([
        { id: "H1", deleted_at: NOW },
        { id: "P1", deleted_at: NOW },
        { id: "T1", deleted_at: NOW },
        { id: "T4", deleted_at: EARLIER },
      ]);
    });

    it("a Planner task's checklist changes mark the task dirty and stamp the item", async () => {
      await task("T1", { planner_task_id: "pl-1", origin: "planner" });
      await item("K1", "T1");
      await tickChecklistItem("K1", true);
      expect(await rows("SELECT planner_dirty FROM tasks WHERE id = 'T1'")).toEqual([{ planner_dirty: 1 }]);
      expect(await rows("SELECT done_at, updated_at FROM checklist_items")).toEqual([
        { done_at: NOW, updated_at: NOW },
      ]);
    });

    it("updateRow stamps updated_at even when nothing changed, and refuses a column outside its list", async () => {
      await area("A1", { name: "Hem" });
      await updateRow("areas", "A1", { name: "Hem" });
      expect(await rows("SELECT name, updated_at FROM areas")).toEqual([{ name: "Hem", updated_at: NOW }]);
      await expect(updateRow("areas", "A1", { "name = 'x', notes": "y" })).rejects.toThrow(
        "går inte att skriva i areas",
      );
      await expect(updateRow("tasks" as "areas", "A1", { name: "x" })).rejects.toThrow("updateRow");
    });

    it("createTag with the exact name of a live tag fails in words and changes nothing", async () => {
      await createTag("hemma");
      await expect(createTag(" hemma")).rejects.toThrow('Det finns redan en tagg som heter "hemma".');
      expect(await rows("SELECT name FROM tags")).toEqual([{ name: "hemma" }]);
    });

    it.each([
      ["a rename", async () => renameTag(await createTag("borta"), "hemma")],
      [
        "a restore from the trash",
        async () => {
          const trashed = await createTag("kvar");
          await updateRow("tags", trashed, { name: "hemma", deleted_at: NOW });
          await updateRow("tags", trashed, { deleted_at: null });
        },
      ],
    ])("%s to the exact name of another live tag fails in words", async (_, change) => {
      const kept = await createTag("hemma");
      await expect(change()).rejects.toThrow('Det finns redan en tagg som heter "hemma".');
      expect(await rows("SELECT id FROM tags WHERE name = 'hemma' AND deleted_at IS NULL")).toEqual([{ id: kept }]);
    });

    it("names that differ only in letter case are two tags", async () => {
      const first = await createTag("hemma");
      const other = await createTag("borta");
      await renameTag(other, "Hemma");
      expect(await rows("SELECT id, name FROM tags ORDER BY name")).toEqual([
        { id: other, name: "Hemma" },
        { id: first, name: "hemma" },
      ]);
    });

    it("a new row skips a stored key that fails validation", async () => {
      await area("A1", { sort_index: "a3" });
      await area("A2", { sort_index: "~trasig" });
      const id = await createArea("Ny");
      expect(await rows("SELECT sort_index FROM areas WHERE id = $1", [id])).toEqual([{ sort_index: "a4" }]);
    });
  });
});
