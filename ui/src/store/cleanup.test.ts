// The clean-up of empty untitled tasks against the real native side: the
// bridge host with its database service and a real vimra.db. The clock is
// fixed, so the sweep's grace period is tested by the rows' creation times.

import { beforeEach, describe, expect, it, vi } from "vitest";

import { readLog } from "./appLog";
import {
  discardIfEmpty,
  discardUntitled,
  isEmptyUntitled,
  loadUntitledTasks,
  sweepEmptyUntitled,
  untitledCutoff,
} from "./cleanup";
import {
  attachment,
  comment,
  createdClock,
  HERE,
  insert,
  item,
  queued,
  rows,
  tag,
  task,
  THERE,
} from "../test/testRows";
import { NOW, useStoreHost } from "../test/storeRows";

const secondsAgo = (s: number) => new Date(Date.parse(NOW) - s * 1000).toISOString().replace(/\.\d{3}Z$/, "Z");
const OLD = secondsAgo(3600);

useStoreHost();
beforeEach(async () => {
  // The log's console copies are not what these tests look at.
  for (const method of ["debug", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  await tag("G");
});

/** An untitled task created at `created` on `device` (none: creator unknown). */
async function untitled(id: string, created: string, device: string | null, extra: Record<string, unknown> = {}) {
  await task(id, { title: "", created_at: created, updated_at: created, ...extra });
  if (device !== null) await createdClock("task", id, device);
}

const taskIds = async () => (await rows<{ id: string }>("SELECT id FROM tasks ORDER BY id")).map((r) => r.id);

async function logLines(): Promise<{ level: string; area: string; message: string; data: unknown }[]> {
  const entries = await readLog();
  return entries
    .reverse()
    .map((e) => ({ level: e.level, area: e.area, message: e.message, data: JSON.parse(e.data ?? "null") }));
}

describe("which untitled tasks are empty", () => {
  type Case = [name: string, setup: (id: string) => Promise<void>, listed: boolean, empty: boolean];
  it.each<Case>([
    ["a bare new task", (id) => untitled(id, OLD, HERE), true, true],
    ["notes of one character", (id) => untitled(id, OLD, HERE, { notes: "x" }), true, false],
    [
      "only a tag",
      async (id) => {
        await untitled(id, OLD, HERE);
        await insert("task_tags", { task_id: id, tag_id: "G" });
      },
      true,
      false,
    ],
    [
      "a checklist item deleted already",
      async (id) => {
        await untitled(id, OLD, HERE);
        await item("k", id, { deleted_at: OLD });
      },
      true,
      false,
    ],
    [
      "a comment",
      async (id) => {
        await untitled(id, OLD, HERE);
        await comment("K", id);
      },
      true,
      false,
    ],
    [
      "an attachment removed but still in the trash",
      async (id) => {
        await untitled(id, OLD, HERE);
        await attachment("b", ["task", id], { deleted_at: OLD });
      },
      true,
      false,
    ],
    ["a Planner link", (id) => untitled(id, OLD, HERE, { planner_task_id: "PL" }), true, false],
    ["a To Do link", (id) => untitled(id, OLD, HERE, { todo_task_id: "TD", origin: "todo" }), true, false],
    ["a title of one blank is a title", (id) => task(id, { title: " " }), false, false],
  ])("%s", async (_, setup, listed, empty) => {
    await setup("T");
    const found = (await loadUntitledTasks()).find((row) => row.id === "T");
    expect(found !== undefined).toBe(listed);
    if (found) expect(isEmptyUntitled(found)).toBe(empty);
  });
});

describe("discarding from a card", () => {
  it("deletes an empty untitled task, its queued records with it, and logs the record", async () => {
    await untitled("T", OLD, HERE, { when_type: "inbox" });
    await queued("task", "T", "created");
    expect(await discardIfEmpty("T", "kortet stängdes")).toBe(true);
    expect(await taskIds()).toEqual([]);
    expect(await rows("SELECT * FROM change_queue")).toEqual([]);
    expect(await logLines()).toEqual([
      {
        level: "info",
        area: "app",
        message: "Tom uppgift utan titel kastades",
        data: {
          varifrån: "kortet stängdes",
          id: "T",
          ursprung: "local",
          när: "inbox",
          projekt: null,
          skapad: OLD,
          skapad_av: HERE,
          i_papperskorgen: false,
          avbockad: false,
          anteckning: 0,
          checklista: 0,
          inlägg: 0,
          bilagor: 0,
          taggar: 0,
          planner: null,
          todo: null,
        },
      },
    ]);
  });

  it("keeps an untitled task with notes and warns", async () => {
    await untitled("T", OLD, HERE, { notes: "å" });
    expect(await discardIfEmpty("T", "papperskorgsknappen")).toBe(false);
    expect(await taskIds()).toEqual(["T"]);
    const [line] = await logLines();
    expect(line).toMatchObject({
      level: "warn",
      message: "Uppgift utan titel har innehåll och kastades inte",
      data: { varifrån: "papperskorgsknappen", anteckning: 1 },
    });
  });

  it("does nothing and logs nothing for a task with a title or no task at all", async () => {
    await task("T");
    expect(await discardIfEmpty("T", "kortet stängdes")).toBe(false);
    expect(await discardIfEmpty("saknas", "kortet stängdes")).toBe(false);
    expect(await taskIds()).toEqual(["T"]);
    expect(await logLines()).toEqual([]);
  });

  it("discardUntitled deletes a task with content, and logs only the id when no untitled row is found", async () => {
    await untitled("T", OLD, HERE, { notes: "innehåll" });
    await item("k", "T");
    await discardUntitled("T", "kortet stängdes utan titel");
    await discardUntitled("saknas", "kortet stängdes utan titel");
    expect(await taskIds()).toEqual([]);
    expect(await rows("SELECT id FROM checklist_items")).toEqual([]);
    const lines = await logLines();
    expect(lines.map((l) => [l.level, l.message])).toEqual([
      ["info", "Namnlös uppgift kastades på begäran"],
      ["info", "Namnlös uppgift kastades på begäran"],
    ]);
    expect(lines[0]!.data).toMatchObject({
      varifrån: "kortet stängdes utan titel",
      id: "T",
      anteckning: 8,
      checklista: 1,
    });
    expect(lines[1]!.data).toEqual({ varifrån: "kortet stängdes utan titel", id: "saknas" });
  });
});

describe("the start-up sweep", () => {
  it("takes its cut-off a minute back, milliseconds cut", () => {
    expect(untitledCutoff(Date.parse("2026-05-13T10:00:00.999Z"))).toBe("2026-05-13T09:59:00Z");
  });

  type Case = [name: string, setup: () => Promise<void>, deleted: boolean, kept: string | null];
  it.each<Case>([
    ["empty, made here 59 s ago: left alone silently", () => untitled("T", secondsAgo(59), HERE), false, null],
    ["empty, made here exactly 60 s ago: left alone silently", () => untitled("T", secondsAgo(60), HERE), false, null],
    ["empty, made here 61 s ago: deleted", () => untitled("T", secondsAgo(61), HERE), true, null],
    [
      "empty, made on another device: kept",
      () => untitled("T", secondsAgo(61), THERE),
      false,
      "skapad av en annan enhet",
    ],
    ["empty, creator unknown: kept", () => untitled("T", OLD, null), false, "skapad av en annan enhet"],
    ["with notes, made here: kept", () => untitled("T", OLD, HERE, { notes: "x" }), false, "har innehåll"],
    [
      "with notes, made on another device: kept",
      () => untitled("T", OLD, THERE, { notes: "x" }),
      false,
      "har innehåll",
    ],
    ["empty and completed: deleted", () => untitled("T", OLD, HERE, { completed_at: OLD }), true, null],
    ["empty and in the trash: deleted", () => untitled("T", OLD, HERE, { deleted_at: OLD }), true, null],
  ])("%s", async (_, setup, deleted, kept) => {
    await setup();
    await sweepEmptyUntitled();
    expect(await taskIds()).toEqual(deleted ? [] : ["T"]);
    const lines = await logLines();
    if (deleted) {
      expect(lines).toEqual([
        {
          level: "info",
          area: "app",
          message: "Tomma uppgifter utan titel städades bort vid start",
          data: { antal: 1, ider: ["T"] },
        },
      ]);
    } else if (kept !== null) {
      expect(lines).toHaveLength(1);
      expect(lines[0]).toMatchObject({ level: "warn", area: "app", message: "Uppgift utan titel lämnades kvar" });
      expect(Object.keys(lines[0]!.data as object).slice(0, 3)).toEqual(["skäl", "id", "ursprung"]);
      expect(lines[0]!.data).toMatchObject({ skäl: kept, id: "T" });
    } else {
      expect(lines).toEqual([]);
    }
  });

  it("counts every deleted task in one line, in the order deleted, and leaves titled tasks alone", async () => {
    await untitled("T1", OLD, HERE);
    await untitled("T2", OLD, HERE, { deleted_at: OLD });
    await task("titled");
    await sweepEmptyUntitled();
    expect(await taskIds()).toEqual(["titled"]);
    const [line] = await logLines();
    expect(line!.data).toMatchObject({ antal: 2 });
    expect([...(line!.data as { ider: string[] }).ider].sort()).toEqual(["T1", "T2"]);
  });
});
