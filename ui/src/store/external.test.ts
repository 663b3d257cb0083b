// Rows from Planner, To Do and captures, and the merge of duplicate tasks,
// against the real native side: the bridge host with its database service and
// a real vimra.db.

import { describe, expect, it } from "vitest";

import { getDatabase } from "./db";
import { DERIVED_ID_KINDS, derivedId } from "./derivedIds";
import {
  applyPlannerChecklist,
  countPlannerDirty,
  countTodoOutOfStep,
  createTaskFromCapture,
  importFlaggedMail,
  loadDirtyPlannerTasks,
  loadPlannerChecklist,
  loadPlannerTasks,
  loadTodoExternalIds,
  loadTodoOutOfStep,
  markPlannerSent,
  markTodoUnflagged,
  mergeTasks,
  setCompletedFromTodo,
  setPlannerItemIds,
  setTodoCompleted,
  taskIdForPlannerTask,
  upsertPlannerTask,
  type PlannerTaskState,
} from "./external";
import {
  attachment,
  comment,
  EARLIER,
  heading,
  insert,
  item,
  project,
  queued,
  rows,
  tag,
  task,
} from "../test/testRows";
import { NOW, useStoreHost } from "../test/storeRows";

useStoreHost();

const queue = async () =>
  (
    await rows<{ entity_id: string; field: string; value: string | null }>(
      "SELECT entity_id, field, value FROM change_queue ORDER BY seq",
    )
  ).map((r) => `${r.entity_id} ${r.field}=${r.value}`);

const state = (extra: Partial<PlannerTaskState> = {}): PlannerTaskState => ({
  plannerTaskId: "PL",
  etag: "e2",
  title: "Från Planner",
  deadline: "2026-05-20",
  completedAt: null,
  sourceLabel: "Planen",
  sourceUrl: "https://planner/PL",
  ...extra,
});

describe("Planner rows", () => {
  it("a new Planner task gets its derived id, lands last among tasks without project and is not recorded", async () => {
    await task("egen", { sort_index: "a5" });
    expect(await upsertPlannerTask(state({ notes: "Anteckning" }))).toBe("created");
    const id = await derivedId(DERIVED_ID_KINDS.plannerTask, "PL");
    expect(await rows("SELECT * FROM tasks WHERE id = $1", [id])).toEqual([
      expect.objectContaining({
        title: "Från Planner",
        notes: "Anteckning",
        when_type: "inbox",
        deadline: "2026-05-20",
        sort_index: "a6",
        origin: "planner",
        planner_task_id: "PL",
        planner_etag: "e2",
        source_type: "planner",
        source_label: "Planen",
        source_url: "https://planner/PL",
        created_at: NOW,
      }),
    ]);
    expect(await queue()).toEqual([]);
    expect(await taskIdForPlannerTask("PL")).toBe(id);
  });

  type Row = Record<string, unknown>;
  type UpdateCase = [name: string, stored: Row, given: Partial<PlannerTaskState>, expected: Row];
  it.each<UpdateCase>([
    [
      "a trashed row is updated and stays in the trash",
      { deleted_at: EARLIER },
      {},
      { title: "Från Planner", deleted_at: EARLIER, planner_etag: "e2" },
    ],
    ["a state without notes keeps the notes", { notes: "lokalt" }, {}, { notes: "lokalt" }],
    ["a state with empty notes clears them", { notes: "lokalt" }, { notes: "" }, { notes: "" }],
    [
      "an unsent local change is replaced, home and plan stay; a row made without source fields becomes Planner's",
      { planner_dirty: 1, title: "lokal titel", project_id: "P", when_type: "someday", source_type: null },
      { completedAt: "2026-05-12T09:00:00.1234567Z" },
      {
        planner_dirty: 0,
        title: "Från Planner",
        project_id: "P",
        when_type: "someday",
        source_type: "planner",
        completed_at: "2026-05-12T09:00:00.1234567Z",
      },
    ],
  ])("%s", async (_, stored, given, expected) => {
    await project("P");
    await task("T", { origin: "planner", planner_task_id: "PL", planner_etag: "e1", ...stored });
    expect(await upsertPlannerTask(state(given))).toBe("updated");
    const columns = Object.keys(expected).join(", ");
    expect(await rows(`SELECT ${columns} FROM tasks WHERE id = 'T'`)).toEqual([expected]);
    expect(await queue()).toEqual([]);
  });

  it("the reads for the outgoing pass, and markPlannerSent", async () => {
    await task("T1", { origin: "planner", planner_task_id: "PL1", planner_etag: "e1", planner_dirty: 1 });
    await task("T2", { origin: "planner", planner_task_id: "PL2", planner_dirty: 1, deleted_at: EARLIER });
    await task("T3", { origin: "planner", planner_task_id: "PL3" });
    expect((await loadPlannerTasks()).map((t) => t.id)).toEqual(["T1", "T3"]);
    expect((await loadDirtyPlannerTasks()).map((t) => t.id)).toEqual(["T1"]);
    expect(await countPlannerDirty()).toBe(1);
    await markPlannerSent("T1", "e9");
    expect(await rows("SELECT planner_dirty, planner_etag FROM tasks WHERE id = 'T1'")).toEqual([
      { planner_dirty: 0, planner_etag: "e9" },
    ]);
    expect(await countPlannerDirty()).toBe(0);
  });

  it("a checklist follows Planner's: removed items go, unsent and blank ones stay, new ones go last", async () => {
    await task("T", { origin: "planner", planner_task_id: "PL" });
    await item("k-kvar", "T", { title: "Kvar", planner_item_id: "p1", sort_index: "a0" });
    await item("k-bort", "T", { title: "Borttagen i Planner", planner_item_id: "p2", sort_index: "a1" });
    await item("k-ny", "T", { title: "Ny här", sort_index: "a2" });
    await item("k-tom", "T", { title: " ", planner_item_id: "p3", sort_index: "a3" });
    await applyPlannerChecklist("T", [
      { plannerItemId: "p1", title: "Kvar, omdöpt", isChecked: true },
      { plannerItemId: "p4", title: "Ny i Planner", isChecked: false },
      { plannerItemId: "p5", title: "Också ny", isChecked: true },
    ]);
    expect(
      await rows("SELECT title, done_at, sort_index, planner_item_id FROM checklist_items ORDER BY sort_index"),
    ).toEqual([
      { title: "Kvar, omdöpt", done_at: NOW, sort_index: "a0", planner_item_id: "p1" },
      { title: "Ny här", done_at: null, sort_index: "a2", planner_item_id: null },
      { title: " ", done_at: null, sort_index: "a3", planner_item_id: "p3" },
      { title: "Ny i Planner", done_at: null, sort_index: "a4", planner_item_id: "p4" },
      { title: "Också ny", done_at: NOW, sort_index: "a5", planner_item_id: "p5" },
    ]);
    await setPlannerItemIds([["k-ny", "p6"]]);
    expect((await loadPlannerChecklist("T")).map((i) => i.planner_item_id)).toEqual(["p1", "p6", "p4", "p5"]);
    expect(await queue()).toEqual([]);
  });
});

describe("flagged mails", () => {
  const mail = {
    todoTaskId: "TD2",
    externalId: "X",
    title: "Svara",
    deadline: null,
    sourceUrl: "u",
    sourceLabel: "Anna",
  };

  it("a new mail makes one recorded task", async () => {
    expect(await importFlaggedMail(mail)).toBe(true);
    const id = await derivedId(DERIVED_ID_KINDS.todoExternalId, "X");
    expect(await rows("SELECT id, origin, source_type, todo_task_id, when_type FROM tasks")).toEqual([
      { id, origin: "todo", source_type: "outlook", todo_task_id: "TD2", when_type: "inbox" },
    ]);
    expect(await queue()).toEqual(
      ["created=1", "title=Svara", "sort_index=a0", "source_type=outlook", "source_url=u", "source_label=Anna"]
        .concat(["origin=todo", "todo_task_id=TD2", "todo_external_id=X"])
        .map((record) => `${id} ${record}`),
    );
    expect(await importFlaggedMail(mail)).toBe(false);
    expect(await loadTodoExternalIds()).toEqual(["X"]);
  });

  it.each([
    [
      "a row still linked is left as it is",
      { todo_task_id: "TD1", todo_completed: 1 },
      { todo_task_id: "TD1", todo_completed: 1 },
    ],
    [
      "an unflagged row in the trash is linked again and stays there",
      { todo_task_id: null, todo_completed: 1, deleted_at: EARLIER },
      { todo_task_id: "TD2", todo_completed: 0, deleted_at: EARLIER },
    ],
  ])("%s", async (_, stored, expected) => {
    await task("T", { origin: "todo", todo_external_id: "X", ...stored });
    expect(await importFlaggedMail(mail)).toBe(false);
    const columns = Object.keys(expected).join(", ");
    expect(await rows(`SELECT ${columns} FROM tasks`)).toEqual([expected]);
    expect(await queue()).toEqual([]);
  });

  it("completion from To Do, the state To Do got, and unflagging", async () => {
    await task("T", { origin: "todo", todo_task_id: "TD", todo_external_id: "X" });
    await setCompletedFromTodo("T", true);
    const completion = () => rows("SELECT completed_at, todo_completed FROM tasks");
    expect(await completion()).toEqual([{ completed_at: NOW, todo_completed: 1 }]);
    expect(await countTodoOutOfStep()).toBe(0);
    await setCompletedFromTodo("T", true, "2026-05-10T08:00:00Z");
    expect(await rows("SELECT completed_at FROM tasks")).toEqual([{ completed_at: "2026-05-10T08:00:00Z" }]);
    await setCompletedFromTodo("T", false);
    expect(await completion()).toEqual([{ completed_at: null, todo_completed: 0 }]);
    await (await getDatabase()).execute("UPDATE tasks SET completed_at = $1", [NOW]);
    expect(await loadTodoOutOfStep()).toEqual([{ id: "T", todo_task_id: "TD", wanted: 1 }]);
    await setTodoCompleted("T", true);
    expect(await countTodoOutOfStep()).toBe(0);
    await markTodoUnflagged("T");
    expect(await rows("SELECT todo_task_id, deleted_at FROM tasks")).toEqual([{ todo_task_id: null, deleted_at: NOW }]);
    expect(await queue()).toEqual([]);
  });
});

describe("captures", () => {
  const capture = {
    task_id: "C1",
    title: "Fångad",
    notes: null,
    source_type: "webb",
    source_url: "u",
    source_label: null,
  };

  it("makes one recorded task per capture id", async () => {
    expect(await createTaskFromCapture(capture)).toBe(true);
    expect(await createTaskFromCapture({ ...capture, title: "igen" })).toBe(false);
    expect(await rows("SELECT id, title, notes, origin, when_type, source_type FROM tasks")).toEqual([
      { id: "C1", title: "Fångad", notes: "", origin: "local", when_type: "inbox", source_type: "webb" },
    ]);
    expect((await queue()).slice(0, 2)).toEqual(["C1 created=1", "C1 title=Fångad"]);
  });
});

describe("mergeTasks", () => {
  type Side = Record<string, unknown>;
  type Case = [name: string, winner: Side, loser: Side, expected: Side];
  it.each<Case>([
    [
      "an inbox winner takes the loser's project, heading and plan",
      {},
      { project_id: "P", heading_id: "H", when_type: "someday" },
      { project_id: "P", heading_id: "H", when_type: "someday", when_date: null },
    ],
    [
      "a winner in its own project keeps it and its heading",
      { project_id: "Q", heading_id: "HQ", when_type: "anytime" },
      { project_id: "P", heading_id: "H", when_type: "someday" },
      { project_id: "Q", heading_id: "HQ", when_type: "anytime" },
    ],
    [
      "an anytime winner keeps its plan but carries the loser's date",
      { when_type: "anytime" },
      { when_type: "scheduled", when_date: "2026-06-01" },
      { when_type: "anytime", when_date: "2026-06-01" },
    ],
    [
      "area and repeat rule only when the winner has none",
      { area_id: "A1" },
      { area_id: "A2", repeat_rule: "{\"r\":1}" },
      { area_id: "A1", repeat_rule: "{\"r\":1}" },
    ],
    [
      "title, completion, trash state and sort key stay the winner's",
      { title: "W", completed_at: EARLIER, sort_index: "a1" },
      { title: "L", deleted_at: EARLIER, sort_index: "a9" },
      { title: "W", completed_at: EARLIER, deleted_at: null, sort_index: "a1", updated_at: EARLIER },
    ],
  ])("%s", async (_, winner, loser, expected) => {
    await insert("areas", { id: "A1", name: "A1", sort_index: "a0", created_at: EARLIER, updated_at: EARLIER });
    await insert("areas", { id: "A2", name: "A2", sort_index: "a0", created_at: EARLIER, updated_at: EARLIER });
    await project("P");
    await project("Q");
    await heading("H", "P");
    await heading("HQ", "Q");
    await task("W", winner);
    await task("L", loser);
    await mergeTasks(await getDatabase(), "W", "L");
    const columns = Object.keys(expected).join(", ");
    expect(await rows(`SELECT ${columns} FROM tasks WHERE id = 'W'`)).toEqual([expected]);
    expect(await rows("SELECT id FROM tasks WHERE id = 'L'")).toEqual([]);
  });

  it("moves the loser's children and queued records to the winner", async () => {
    await task("W", { planner_task_id: "PL" });
    await task("L", { planner_task_id: "PL" });
    await task("kopia", { repeat_parent_id: "L", completed_at: EARLIER });
    await item("w1", "W", { planner_item_id: "p1" });
    await item("l1", "L", { planner_item_id: "p1" });
    await item("l2", "L", { planner_item_id: "p2" });
    await item("l3", "L");
    await comment("K", "L");
    await attachment("bk", ["comment", "K"]);
    await attachment("bl", ["task", "L"]);
    await tag("G1");
    await tag("G2");
    await insert("task_tags", { task_id: "W", tag_id: "G1" });
    await insert("task_tags", { task_id: "L", tag_id: "G1" });
    await insert("task_tags", { task_id: "L", tag_id: "G2" });
    await queued("task", "W", "title", "W-titel");
    await queued("task", "L", "title", "L-titel");
    await queued("checklist_item", "l3", "created");
    await queued("task", "L", "created");
    await queued("task", "L", "sort_index", "a5");

    await mergeTasks(await getDatabase(), "W", "L");

    expect(await rows("SELECT id, task_id FROM checklist_items ORDER BY id")).toEqual([
      { id: "l2", task_id: "W" },
      { id: "l3", task_id: "W" },
      { id: "w1", task_id: "W" },
    ]);
    expect(await rows("SELECT id, task_id FROM comments")).toEqual([{ id: "K", task_id: "W" }]);
    expect(await rows("SELECT id, attachable_type, attachable_id FROM attachments ORDER BY id")).toEqual([
      { id: "bk", attachable_type: "comment", attachable_id: "K" },
      { id: "bl", attachable_type: "task", attachable_id: "W" },
    ]);
    expect(await rows("SELECT task_id, tag_id FROM task_tags ORDER BY tag_id")).toEqual([
      { task_id: "W", tag_id: "G1" },
      { task_id: "W", tag_id: "G2" },
    ]);
    expect(await rows("SELECT repeat_parent_id FROM tasks WHERE id = 'kopia'")).toEqual([{ repeat_parent_id: "W" }]);
    expect(await rows("SELECT id FROM tasks ORDER BY id")).toEqual([{ id: "W" }, { id: "kopia" }]);
    // Planner's own fields never travel for a linked winner, and the loser's
    // created record speaks of a row the other devices will never have.
    expect(await queue()).toEqual(["W title=W-titel", "l3 created=1", "W sort_index=a5"]);
  });

  it("a winner without a Planner link takes the loser's field records, not its created or purged", async () => {
    await task("W");
    await task("L");
    await queued("task", "L", "created");
    await queued("task", "L", "title", "L-titel");
    await queued("task", "L", "purged");
    await mergeTasks(await getDatabase(), "W", "L");
    expect(await queue()).toEqual(["W title=L-titel"]);
  });

  it("refuses a winner that does not exist and writes nothing", async () => {
    await task("L");
    await queued("task", "L", "title", "L-titel");
    await expect(mergeTasks(await getDatabase(), "saknas", "L")).rejects.toThrow(
      "Uppgifterna går inte att slå ihop: uppgiften saknas finns inte",
    );
    expect(await rows("SELECT id FROM tasks")).toEqual([{ id: "L" }]);
    expect(await queue()).toEqual(["L title=L-titel"]);
  });

  it("a winner that is one of the loser's copies stops pointing at it", async () => {
    await task("L", { repeat_rule: "{}" });
    await task("W", { repeat_parent_id: "L" });
    await mergeTasks(await getDatabase(), "W", "L");
    expect(await rows("SELECT id, repeat_parent_id FROM tasks")).toEqual([{ id: "W", repeat_parent_id: null }]);
  });
});
