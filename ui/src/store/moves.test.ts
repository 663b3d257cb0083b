// Drops against the real native side: the bridge host with its database
// service and a real vimra.db. One fixture of areas, projects, headings and
// tasks; each drop is judged by the change records it queues, which name the
// moved row alone, and by the stamps of every other row, which stay as they were.

import { beforeEach, describe, expect, it } from "vitest";
import {
  area,
  EARLIER,
  heading,
  NOW,
  project,
  records,
  rows,
  sql,
  task,
  useStoreHost,
  type ChangeTuple,
} from "../test/storeRows";
import {
  moveArea,
  moveHeading,
  moveProject,
  moveTask,
  moveTaskToInbox,
  moveTaskToProject,
  sortKeyForDrop,
} from "./moves";

useStoreHost();

// Greatest live task key: T5's "b00" (the trashed D1 has "c000").
beforeEach(async () => {
  await area("A1");
  await area("A2", { sort_index: "a1" });
  await project("P1", { area_id: "A1" });
  await project("P2", { area_id: "A1", sort_index: "a1" });
  await heading("H1", "P1");
  await heading("H2", "P1", { sort_index: "a1" });
  await heading("H3", "P1", { sort_index: "a2" });
  const anytime = { when_type: "anytime" };
  await task("T1", { ...anytime, project_id: "P1", heading_id: "H1" });
  await task("T2", { ...anytime, project_id: "P1", heading_id: "H1", sort_index: "a1" });
  await task("T3", { ...anytime, project_id: "P1", sort_index: "a2" });
  await task("T4", { sort_index: "a3" });
  await task("T5", { ...anytime, project_id: "P2", sort_index: "b00" });
  await task("E1", { ...anytime, project_id: "P2", sort_index: "a7" });
  await task("E2", { ...anytime, project_id: "P2", sort_index: "a7" });
  await task("S1", { when_type: "scheduled", when_date: "2026-05-20", sort_index: "a6" });
  await task("D1", { ...anytime, sort_index: "c000", deleted_at: EARLIER });
});

const none = { above: null, below: null };

describe("drops", () => {
  const cases: [string, () => Promise<void>, ChangeTuple[]][] = [
    [
      "a task between two others",
      () => moveTask("T3", { above: "T1", below: "T2" }),
      [["task", "T3", "sort_index", "a0V"]],
    ],
    [
      "a task above the first",
      () => moveTask("T3", { above: null, below: "T1" }),
      [["task", "T3", "sort_index", "Zz"]],
    ],
    ["a task below the last", () => moveTask("T1", { above: "T3", below: null }), [["task", "T1", "sort_index", "a3"]]],
    [
      "a neighbour that names no row counts as none",
      () => moveTask("T3", { above: "saknas", below: "T2" }),
      [["task", "T3", "sort_index", "a0"]],
    ],
    [
      "into an empty heading: after every live task of the table",
      () => moveTask("T3", none, { headingId: "H2" }),
      [
        ["task", "T3", "sort_index", "b01"],
        ["task", "T3", "heading_id", "H2"],
      ],
    ],
    [
      "onto its own project keeps the heading",
      () => moveTask("T1", { above: "T2", below: "T3" }, { projectId: "P1" }),
      [["task", "T1", "sort_index", "a1V"]],
    ],
    [
      "onto another project clears the heading",
      () => moveTask("T1", { above: "T5", below: null }, { projectId: "P2" }),
      [
        ["task", "T1", "sort_index", "b01"],
        ["task", "T1", "project_id", "P2"],
        ["task", "T1", "heading_id", null],
      ],
    ],
    [
      "from the inbox onto a project leaves the inbox",
      () => moveTask("T4", { above: "T3", below: null }, { projectId: "P1" }),
      [
        ["task", "T4", "project_id", "P1"],
        ["task", "T4", "when_type", "anytime"],
      ],
    ],
    [
      "onto a day schedules it",
      () => moveTask("T3", { above: "T1", below: "T2" }, { whenDate: "2026-05-21" }),
      [
        ["task", "T3", "sort_index", "a0V"],
        ["task", "T3", "when_type", "scheduled"],
        ["task", "T3", "when_date", "2026-05-21"],
      ],
    ],
    [
      "onto no day makes it anytime",
      () => moveTask("S1", { above: "T1", below: "T2" }, { whenDate: "" }),
      [
        ["task", "S1", "sort_index", "a0V"],
        ["task", "S1", "when_type", "anytime"],
        ["task", "S1", "when_date", null],
      ],
    ],
    [
      "to the inbox takes project and heading",
      () => moveTaskToInbox("T1"),
      [
        ["task", "T1", "when_type", "inbox"],
        ["task", "T1", "project_id", null],
        ["task", "T1", "heading_id", null],
      ],
    ],
    [
      "sent to another project: last there, without heading",
      () => moveTaskToProject("T1", "P2"),
      [
        ["task", "T1", "project_id", "P2"],
        ["task", "T1", "heading_id", null],
        ["task", "T1", "sort_index", "b01"],
      ],
    ],
    [
      "sent to its own project: last there, its heading kept",
      () => moveTaskToProject("T1", "P1"),
      [["task", "T1", "sort_index", "a3"]],
    ],
    [
      "a heading between two others",
      () => moveHeading("H3", { above: "H1", below: "H2" }),
      [["heading", "H3", "sort_index", "a0V"]],
    ],
    ["a heading into an empty list", () => moveHeading("H1", none), [["heading", "H1", "sort_index", "a3"]]],
    [
      "a project first and out of its area",
      () => moveProject("P2", { above: null, below: "P1" }, null),
      [
        ["project", "P2", "sort_index", "Zz"],
        ["project", "P2", "area_id", null],
      ],
    ],
    [
      "a project into another area",
      () => moveProject("P1", { above: "P2", below: null }, "A2"),
      [
        ["project", "P1", "sort_index", "a2"],
        ["project", "P1", "area_id", "A2"],
      ],
    ],
    ["an area first", () => moveArea("A2", { above: null, below: "A1" }), [["area", "A2", "sort_index", "Zz"]]],
  ];

  it.each(cases)("%s", async (_, drop, expected) => {
    await drop();
    expect(await records()).toEqual(expected);
    const moved = new Set(expected.map(([, id]) => id));
    const touched = await rows<{ id: string }>(
      "SELECT id FROM tasks WHERE updated_at = $1 UNION SELECT id FROM headings WHERE updated_at = $1 " +
        "UNION SELECT id FROM projects WHERE updated_at = $1 UNION SELECT id FROM areas WHERE updated_at = $1",
      [NOW],
    );
    expect(touched.map((r) => r.id)).toEqual([...moved]);
  });
});

describe("refused drops", () => {
  it.each([
    ["a task between two equal keys", () => moveTask("T3", { above: "E1", below: "E2" }, { projectId: "P2" }), " >= "],
    [
      "a task beside an invalid stored key",
      () => moveTask("T3", { above: "T4", below: "T5" }),
      "invalid order key: a3x0",
    ],
  ])("%s: fails and writes nothing", async (_, drop, error) => {
    // A key received from elsewhere that no generator accepts: its fraction ends in "0".
    await sql("UPDATE tasks SET sort_index = 'a3x0' WHERE id = 'T4'");
    await expect(drop()).rejects.toThrow(error);
    expect(await records()).toEqual([]);
    expect(await rows("SELECT id FROM tasks WHERE updated_at <> $1", [EARLIER])).toEqual([]);
  });

  // A list drawn before the row was deleted for good (here or by a sync)
  // still offers it as a target.
  it.each([
    ["a task sent to the project", () => moveTaskToProject("T4", "P-borta"), "Projektet som uppgiften skulle flyttas till finns inte längre."],
    ["a task dropped in a list by project", () => moveTask("T4", none, { projectId: "P-borta" }), "Projektet som uppgiften skulle flyttas till finns inte längre."],
    ["a task dropped under a section", () => moveTask("T3", none, { headingId: "H-borta" }), "Sektionen som uppgiften skulle flyttas till finns inte längre."],
    ["a project dropped in an area", () => moveProject("P1", none, "A-borta"), "Området som projektet skulle flyttas till finns inte längre."],
  ])("%s that no longer exists: fails in words and writes nothing", async (_, drop, error) => {
    await expect(drop()).rejects.toThrow(new Error(error));
    expect(await records()).toEqual([]);
    expect(await rows("SELECT id FROM tasks WHERE updated_at <> $1", [EARLIER])).toEqual([]);
    expect(await rows("SELECT id FROM projects WHERE updated_at <> $1", [EARLIER])).toEqual([]);
  });

  it("a drop into an empty group passes over invalid stored keys anywhere", async () => {
    await sql("UPDATE tasks SET sort_index = 'zz0' WHERE id = 'T4'");
    const key = await sortKeyForDrop("tasks", none);
    const greatestValid = await rows<{ k: string }>(
      "SELECT MAX(sort_index) AS k FROM tasks WHERE deleted_at IS NULL AND id <> 'T4'",
    );
    expect(key > greatestValid[0]!.k).toBe(true);
  });

  it("refuses a table outside the movable ones", async () => {
    await expect(sortKeyForDrop("tags" as "areas", none)).rejects.toThrow("går inte att flytta");
  });
});
