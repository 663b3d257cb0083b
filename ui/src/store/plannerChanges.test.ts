// Planner-linked tasks in the change log against the real native side: which
// task is linked, and the late created record that never carries Planner's
// own fields.

import { beforeEach, describe, expect, it } from "vitest";
import { usePageHost } from "../test/testRows";
import { countQueue, deleteAcknowledged, pendingChanges, writeFieldClock } from "./changeLog";
import { getDatabase } from "./db";
import { ensureCreatedLogged, isPlannerTask, plannerSourceFields, stripPlannerFields } from "./plannerChanges";

usePageHost();

async function sql(query: string, values: unknown[] = []): Promise<void> {
  await (await getDatabase()).execute(query, values);
}

beforeEach(async () => {
  await sql("DELETE FROM change_queue");
  await sql("DELETE FROM field_clock");
  await sql("DELETE FROM tasks");
  // A task from Planner with every Planner-owned and source field set, its
  // local marks, and a plan of its own.
  await sql(
    "INSERT INTO tasks (id, title, notes, deadline, completed_at, source_type, source_url, source_label, " +
      "when_type, sort_index, origin, planner_task_id, planner_etag, planner_dirty, created_at, updated_at) " +
      "VALUES ('p1', 'Granska avtal', 'Se bilagan', '2026-04-10', '2026-04-02T08:00:00.0000000Z', 'planner', " +
      "'https://tasks.office.com/x', 'Planner', 'anytime', 'a3', 'planner', 'pbNTuvx4', 'W/\"JzEtVGFzayAg\"', 1, $1, $1)",
    ["2026-04-01T08:00:00Z"],
  );
  await sql(
    "INSERT INTO tasks (id, title, sort_index, created_at, updated_at) VALUES ('l1', 'Lokal', 'a0', $1, $1)",
    ["2026-04-01T08:00:00Z"],
  );
});

const queued = async () => (await pendingChanges()).map((c) => [c.field, c.value]);

describe("isPlannerTask", () => {
  it.each([
    ["a task linked to Planner", "p1", true],
    ["a local task", "l1", false],
    ["an id that names no task", "saknas", false],
  ])("of %s is %s", async (_, id, linked) => {
    expect(await isPlannerTask(id)).toBe(linked);
  });
});

describe("stripPlannerFields", () => {
  it.each([
    ["title and when_type", { title: "x", when_type: "anytime" }, { when_type: "anytime" }],
    [
      "every source field among others, in the map's order",
      { sort_index: "a1", ...Object.fromEntries(plannerSourceFields.map((f) => [f, "v"])), area_id: "o1" },
      { sort_index: "a1", area_id: "o1" },
    ],
    ["nothing to strip", { heading_id: null }, { heading_id: null }],
  ])("of %s", (_, fields, kept) => {
    const stripped = stripPlannerFields(fields);
    expect(stripped).toEqual(kept);
    expect(Object.keys(stripped)).toEqual(Object.keys(kept));
  });
});

describe("ensureCreatedLogged", () => {
  it("writes the local fields only, never Planner's own, local marks or source", async () => {
    await ensureCreatedLogged("p1");
    expect(await queued()).toEqual([
      ["created", "1"],
      ["when_type", "anytime"],
      ["sort_index", "a3"],
      ["origin", "planner"],
      ["planner_task_id", "pbNTuvx4"],
    ]);
  });

  it("writes one created record when called twice, also after it was acknowledged", async () => {
    await ensureCreatedLogged("p1");
    await ensureCreatedLogged("p1");
    expect(await countQueue()).toBe(5);
    await deleteAcknowledged((await pendingChanges()).map((c) => c.change_id));
    await ensureCreatedLogged("p1");
    expect(await countQueue()).toBe(0);
  });

  it("writes nothing when the created record came from another device", async () => {
    await writeFieldClock("task", "p1", "created", { occurred_at: "2026-04-01T07:00:00Z", device_id: "annan-enhet" });
    await ensureCreatedLogged("p1");
    expect(await countQueue()).toBe(0);
  });
});
