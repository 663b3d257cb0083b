// The task writes against the real native side: the bridge host with its
// database service and a real vimra.db. Each write runs on a small fixture
// and is judged by the rows it leaves and the change records it queues.

import { describe, expect, it } from "vitest";
import {
  area,
  EARLIER,
  item,
  link,
  NOW,
  project,
  heading,
  records,
  rows,
  tag,
  task,
  TODAY,
  useStoreHost,
  type ChangeTuple,
} from "../test/storeRows";
import {
  applyInboxRule,
  createTask,
  lastTaskKey,
  patchTask,
  setTaskCompleted,
  setTaskDeadline,
  setTaskNotes,
  setTaskProject,
  setTaskRepeat,
  setTaskTitle,
  setTaskWhen,
} from "./tasks";
import type { RepeatRule } from "./repeatRules";

useStoreHost();

const PLANNER = { planner_task_id: "pl-1", origin: "planner" };

describe("the inbox rule on its own", () => {
  it.each([
    ["a home for a task in the inbox", { project_id: "P1" }, "inbox", { project_id: "P1", when_type: "anytime" }],
    ["a home for a task already someday", { project_id: "P1" }, "someday", { project_id: "P1" }],
    [
      "a home with its own plan",
      { heading_id: "H1", when_type: "someday" },
      "inbox",
      { heading_id: "H1", when_type: "someday" },
    ],
    ["a cleared home", { project_id: null, heading_id: null }, "inbox", { project_id: null, heading_id: null }],
    [
      "the inbox takes the home, whatever the patch said",
      { when_type: "inbox", project_id: "P1" },
      "anytime",
      { when_type: "inbox", project_id: null, heading_id: null, area_id: null },
    ],
  ])("%s", (_, patch, stored, expected) => {
    expect(applyInboxRule(patch, stored)).toEqual(expected);
  });
});

describe("setters: what they write and record", () => {
  type Case = {
    name: string;
    setup: () => Promise<unknown>;
    act: () => Promise<unknown>;
    row: Record<string, unknown>;
    expected: ChangeTuple[];
  };
  const cases: Case[] = [
    {
      name: "a task in the inbox given a project becomes anytime",
      setup: () => task("T1"),
      act: () => setTaskProject("T1", "P1"),
      row: { project_id: "P1", heading_id: null, when_type: "anytime", when_date: null },
      expected: [
        ["task", "T1", "project_id", "P1"],
        ["task", "T1", "when_type", "anytime"],
      ],
    },
    {
      name: "a task someday given a project and heading stays someday",
      setup: () => task("T1", { when_type: "someday" }),
      act: () => setTaskProject("T1", "P1", "H1"),
      row: { project_id: "P1", heading_id: "H1", when_type: "someday" },
      expected: [
        ["task", "T1", "project_id", "P1"],
        ["task", "T1", "heading_id", "H1"],
      ],
    },
    {
      name: "a heading without a project is not set",
      setup: () => task("T1", { when_type: "anytime", project_id: "P1", heading_id: "H1" }),
      act: () => setTaskProject("T1", null, "H1"),
      row: { project_id: null, heading_id: null, when_type: "anytime" },
      expected: [
        ["task", "T1", "project_id", null],
        ["task", "T1", "heading_id", null],
      ],
    },
    {
      name: "the inbox takes project, heading and area; the plan's date was already none",
      setup: () => task("T1", { when_type: "anytime", project_id: "P1", heading_id: "H1", area_id: "A1" }),
      act: () => setTaskWhen("T1", "inbox"),
      row: { project_id: null, heading_id: null, area_id: null, when_type: "inbox", when_date: null },
      expected: [
        ["task", "T1", "when_type", "inbox"],
        ["task", "T1", "project_id", null],
        ["task", "T1", "heading_id", null],
        ["task", "T1", "area_id", null],
      ],
    },
    {
      name: "scheduled without a date is today",
      setup: () => task("T1", { when_type: "anytime" }),
      act: () => setTaskWhen("T1", "scheduled"),
      row: { when_type: "scheduled", when_date: TODAY },
      expected: [
        ["task", "T1", "when_type", "scheduled"],
        ["task", "T1", "when_date", TODAY],
      ],
    },
    {
      name: "someday drops the date, even one given",
      setup: () => task("T1", { when_type: "scheduled", when_date: "2026-06-01" }),
      act: () => setTaskWhen("T1", "someday", "2026-07-01"),
      row: { when_type: "someday", when_date: null },
      expected: [
        ["task", "T1", "when_type", "someday"],
        ["task", "T1", "when_date", null],
      ],
    },
    {
      name: "the same title again, blanks around it, records nothing",
      setup: () => task("T1", { title: "Handla" }),
      act: () => setTaskTitle("T1", "  Handla "),
      row: { title: "Handla", updated_at: NOW },
      expected: [],
    },
    {
      name: "notes are kept as given",
      setup: () => task("T1"),
      act: () => setTaskNotes("T1", "  - mjölk\n"),
      row: { notes: "  - mjölk\n" },
      expected: [["task", "T1", "notes", "  - mjölk\n"]],
    },
    {
      name: "a deadline set",
      setup: () => task("T1"),
      act: () => setTaskDeadline("T1", "2026-05-20"),
      row: { deadline: "2026-05-20" },
      expected: [["task", "T1", "deadline", "2026-05-20"]],
    },
    {
      name: "a repeat rule is stored as compact JSON in the written order",
      setup: () => task("T1"),
      act: () => setTaskRepeat("T1", { range: { type: "noEnd" }, pattern: { interval: 2, type: "daily" } }),
      row: { repeat_rule: '{"pattern":{"type":"daily","interval":2},"range":{"type":"noEnd"}}' },
      expected: [["task", "T1", "repeat_rule", '{"pattern":{"type":"daily","interval":2},"range":{"type":"noEnd"}}']],
    },
    {
      name: "reopening clears the completion",
      setup: () => task("T1", { completed_at: EARLIER }),
      act: () => setTaskCompleted("T1", false),
      row: { completed_at: null },
      expected: [["task", "T1", "completed_at", null]],
    },
    {
      name: "an id that names no task writes and records nothing",
      setup: () => task("T1"),
      act: () => setTaskTitle("saknas", "Ny"),
      row: { title: "T1", updated_at: EARLIER },
      expected: [],
    },
  ];

  it.each(cases)("$name", async ({ setup, act, row, expected }) => {
    await area("A1");
    await project("P1");
    await heading("H1", "P1");
    await setup();
    await act();
    const [stored] = await rows("SELECT * FROM tasks WHERE id = 'T1'");
    expect(stored).toMatchObject(row);
    expect(await records()).toEqual(expected);
  });

  it("refuses a column outside the task's own and a rule that cannot be stepped", async () => {
    await task("T1");
    await expect(patchTask("T1", { "title = 'x', notes": "y" })).rejects.toThrow("går inte att skriva i tasks");
    await expect(patchTask("T1", { updated_at: NOW })).rejects.toThrow("går inte att skriva i tasks");
    const broken = { pattern: { type: "daily", interval: 0 }, range: { type: "noEnd" } } as RepeatRule;
    await expect(setTaskRepeat("T1", broken)).rejects.toThrow("Upprepningsregeln");
    expect(await rows("SELECT title, notes, repeat_rule FROM tasks")).toEqual([
      { title: "T1", notes: "", repeat_rule: null },
    ]);
  });
});

describe("overlapping writes of one page", () => {
  it("two edits of one field sent without waiting leave one record, equal to the row", async () => {
    await task("T1", { title: "Förr" });
    // The second edit puts back the stored value: decided against the row
    // as the first edit left it, it is a change, and its record must say so.
    await Promise.all([setTaskTitle("T1", "Nu"), setTaskTitle("T1", "Förr")]);
    expect(await rows("SELECT title FROM tasks WHERE id = 'T1'")).toEqual([{ title: "Förr" }]);
    expect(await records()).toEqual([["task", "T1", "title", "Förr"]]);
  });

  it("new tasks created at once get keys of their own", async () => {
    const ids = await Promise.all([createTask("anytime"), createTask("anytime"), createTask("anytime")]);
    const keys = await rows<{ sort_index: string }>("SELECT sort_index FROM tasks ORDER BY sort_index");
    expect(new Set(keys.map((k) => k.sort_index)).size).toBe(3);
    expect(ids).toHaveLength(3);
  });
});

describe("Planner-linked tasks", () => {
  type Case = {
    name: string;
    setup: () => Promise<unknown>;
    act: () => Promise<unknown>;
    dirty: number;
    expected: ChangeTuple[];
  };
  const cases: Case[] = [
    {
      name: "the same title again still marks the task for Planner",
      setup: () => task("T1", { ...PLANNER, title: "Rapport" }),
      act: () => setTaskTitle("T1", "Rapport"),
      dirty: 1,
      expected: [],
    },
    {
      name: "a new title, notes or deadline goes to Planner only",
      setup: () => task("T1", PLANNER),
      act: async () => {
        await setTaskTitle("T1", "Rapport");
        await setTaskNotes("T1", "utkast");
        await setTaskDeadline("T1", "2026-05-20");
      },
      dirty: 1,
      expected: [],
    },
    {
      name: "completion goes to Planner only, and a repeat rule is ignored",
      setup: () =>
        task("T1", { ...PLANNER, repeat_rule: '{"pattern":{"type":"daily","interval":1},"range":{"type":"noEnd"}}' }),
      act: () => setTaskCompleted("T1", true),
      dirty: 1,
      expected: [],
    },
    {
      name: "a move into a project writes the created record first, once, without Planner's fields",
      setup: () =>
        task("T1", {
          ...PLANNER,
          title: "Rapport",
          notes: "n",
          deadline: "2026-05-20",
          source_type: "planner",
          source_url: "u",
        }),
      act: async () => {
        await setTaskProject("T1", "P1");
        await setTaskWhen("T1", "someday");
      },
      dirty: 0,
      expected: [
        ["task", "T1", "created", "1"],
        ["task", "T1", "sort_index", "a0"],
        ["task", "T1", "origin", "planner"],
        ["task", "T1", "planner_task_id", "pl-1"],
        ["task", "T1", "project_id", "P1"],
        ["task", "T1", "when_type", "someday"],
      ],
    },
  ];

  it.each(cases)("$name", async ({ setup, act, dirty, expected }) => {
    await project("P1");
    await setup();
    await act();
    expect(await rows("SELECT planner_dirty FROM tasks WHERE id = 'T1'")).toEqual([{ planner_dirty: dirty }]);
    expect(await records()).toEqual(expected);
  });
});

describe("createTask", () => {
  async function someTasks(): Promise<void> {
    await project("P1");
    await heading("H1", "P1");
    await task("U1", { sort_index: "a3" });
    await task("U2", { sort_index: "b00", deleted_at: EARLIER });
    await task("I1", { project_id: "P1", heading_id: "H1", sort_index: "a1" });
    await task("I2", { project_id: "P1", sort_index: "a9", deleted_at: EARLIER });
  }

  it.each([
    ["the tasks without project", null, "a3"],
    ["a project's tasks", "P1", "a1"],
    ["a project without live tasks", "P9", null],
  ])("lastTaskKey of %s", async (_, projectId, key) => {
    await someTasks();
    expect(await lastTaskKey(projectId)).toBe(key);
  });

  it.each([
    ["upcoming schedules for tomorrow", "upcoming", {}, { when_type: "scheduled", when_date: "2026-05-14" }],
    ["today schedules for today", "today", {}, { when_type: "scheduled", when_date: TODAY }],
    ["someday", "someday", {}, { when_type: "someday", when_date: null }],
    ["the logbook creates in the inbox", "logbook", {}, { when_type: "inbox", when_date: null }],
    ["no view creates in the inbox", null, {}, { when_type: "inbox", when_date: null }],
    [
      "a date wins over the inbox",
      "inbox",
      { whenDate: "2026-06-02" },
      { when_type: "scheduled", when_date: "2026-06-02" },
    ],
    [
      "a heading without a project is dropped, and the key follows the tasks without project",
      "anytime",
      { headingId: "H1" },
      { project_id: null, heading_id: null, sort_index: "a4" },
    ],
    [
      "in a project the key follows its live tasks only, whatever their heading",
      "anytime",
      { projectId: "P1", headingId: "H1" },
      { project_id: "P1", heading_id: "H1", when_type: "anytime", sort_index: "a2" },
    ],
  ])("%s", async (_, view, options, expected) => {
    await someTasks();
    const id = await createTask(view, options);
    const [created] = await rows("SELECT * FROM tasks WHERE id = $1", [id]);
    const empty = { title: "", notes: "", area_id: null, origin: "local", created_at: NOW };
    expect(created).toMatchObject({ ...empty, ...expected });
  });

  it("records the created task, then its tag set after each tag", async () => {
    await tag("G1");
    await tag("G2");
    const id = await createTask("today", { tagIds: ["G1", "G2"] });
    expect(await rows("SELECT tag_id FROM task_tags WHERE task_id = $1 ORDER BY tag_id", [id])).toEqual([
      { tag_id: "G1" },
      { tag_id: "G2" },
    ]);
    const queued = await records(new Set());
    expect(queued.map(([, , field]) => field)).toEqual(["created", "when_type", "when_date", "sort_index", "tags"]);
    expect(queued.at(-1)?.[3]).toContain("G2");
  });
});

describe("completing a repeating task", () => {
  const daily = (extra: Partial<RepeatRule> = {}, interval = 1): string =>
    JSON.stringify({ pattern: { type: "daily", interval }, range: { type: "noEnd" }, ...extra });

  type Case = {
    name: string;
    rule: string;
    plan: Record<string, unknown>;
    /** Live and trashed copies already made. */
    copies?: { live: number; trashed: number };
    /** The task afterwards: moved to a new date, or completed itself. */
    after: Record<string, unknown>;
  };
  const cases: Case[] = [
    {
      name: "daily on the scheduled date, completed three days late: tomorrow, the deadline as far",
      rule: daily(),
      plan: { when_type: "scheduled", when_date: "2026-05-10", deadline: "2026-05-12" },
      after: { when_date: "2026-05-14", deadline: "2026-05-16", completed_at: null },
    },
    {
      name: "every other day from completion counts from today",
      rule: daily({ fran: "slutfort" }, 2),
      plan: { when_type: "scheduled", when_date: "2026-05-01" },
      after: { when_date: "2026-05-15", deadline: null, completed_at: null },
    },
    {
      name: "an anytime task without a date counts from today and becomes scheduled",
      rule: JSON.stringify({
        pattern: { type: "weekly", interval: 1, daysOfWeek: ["monday"] },
        range: { type: "noEnd" },
      }),
      plan: { when_type: "anytime", deadline: "2026-05-13" },
      after: { when_type: "scheduled", when_date: "2026-05-18", deadline: "2026-05-18", completed_at: null },
    },
    {
      name: "three occurrences, one copy: the second completion still advances",
      rule: daily({ range: { type: "numbered", numberOfOccurrences: 3 } }),
      plan: { when_type: "scheduled", when_date: TODAY },
      copies: { live: 1, trashed: 0 },
      after: { when_date: "2026-05-14", completed_at: null },
    },
    {
      name: "three occurrences, two copies: the third completes the task",
      rule: daily({ range: { type: "numbered", numberOfOccurrences: 3 } }),
      plan: { when_type: "scheduled", when_date: TODAY },
      copies: { live: 2, trashed: 0 },
      after: { when_date: TODAY, completed_at: NOW },
    },
    {
      name: "a trashed copy no longer counts",
      rule: daily({ range: { type: "numbered", numberOfOccurrences: 3 } }),
      plan: { when_type: "scheduled", when_date: TODAY },
      copies: { live: 1, trashed: 1 },
      after: { when_date: "2026-05-14", completed_at: null },
    },
    {
      name: "an end date already passed completes the task",
      rule: daily({ range: { type: "endDate", endDate: "2026-05-13" } }),
      plan: { when_type: "scheduled", when_date: "2026-05-12" },
      after: { when_date: "2026-05-12", completed_at: NOW },
    },
    {
      name: "a rule that is no JSON completes the task",
      rule: "{varje dag",
      plan: { when_type: "scheduled", when_date: "2026-05-12" },
      after: { when_date: "2026-05-12", completed_at: NOW },
    },
  ];

  it.each(cases)("$name", async ({ rule, plan, copies = { live: 0, trashed: 0 }, after }) => {
    await task("R", { repeat_rule: rule, ...plan });
    for (let i = 0; i < copies.live + copies.trashed; i++) {
      const trashed = i < copies.live ? null : EARLIER;
      await task(`C${i}`, { repeat_parent_id: "R", completed_at: EARLIER, deleted_at: trashed });
    }
    await setTaskCompleted("R", true);
    const [stored] = await rows("SELECT * FROM tasks WHERE id = 'R'");
    expect(stored).toMatchObject(after);
    const made = await rows("SELECT id FROM tasks WHERE repeat_parent_id = 'R' AND created_at = $1", [NOW]);
    expect(made).toHaveLength(after["completed_at"] === null ? 1 : 0);
  });

  it("a double click completes once: one copy, one step forward", async () => {
    await task("R", { repeat_rule: daily(), when_type: "scheduled", when_date: TODAY });
    await Promise.all([setTaskCompleted("R", true), setTaskCompleted("R", true)]);
    expect(await rows("SELECT id FROM tasks WHERE repeat_parent_id = 'R'")).toHaveLength(1);
    expect(await rows("SELECT when_date, completed_at FROM tasks WHERE id = 'R'")).toEqual([
      { when_date: "2026-05-14", completed_at: null },
    ]);
    // Once that completion has landed, the next one is a completion of its own.
    await setTaskCompleted("R", true);
    expect(await rows("SELECT id FROM tasks WHERE repeat_parent_id = 'R'")).toHaveLength(2);
  });

  it("leaves a copy without rule, tags or checklist, and un-ticks the task's checklist everywhere", async () => {
    await project("P1");
    await heading("H1", "P1");
    await tag("G1");
    await task("R", {
      project_id: "P1",
      heading_id: "H1",
      title: "Vattna",
      notes: "blommorna",
      when_type: "scheduled",
      when_date: "2026-05-12",
      deadline: "2026-05-12",
      source_type: "webb",
      source_url: "https://example.org",
      source_label: "Sidan",
      assignee_oid: "oid-1",
      repeat_rule: daily(),
      sort_index: "a3",
    });
    await link("R", "G1");
    await item("K1", "R", { done_at: EARLIER });
    await item("K2", "R", { sort_index: "a1" });
    await setTaskCompleted("R", true);

    const [copy] = await rows("SELECT * FROM tasks WHERE repeat_parent_id = 'R'");
    expect(copy).toMatchObject({
      project_id: "P1",
      heading_id: "H1",
      title: "Vattna",
      notes: "blommorna",
      when_type: "scheduled",
      when_date: "2026-05-12",
      deadline: "2026-05-12",
      source_type: "webb",
      source_url: "https://example.org",
      source_label: "Sidan",
      origin: "local",
      assignee_oid: null,
      repeat_rule: null,
      completed_at: NOW,
      created_at: NOW,
      sort_index: "a4",
    });
    const copyId = String(copy?.["id"]);
    expect(await rows("SELECT tag_id FROM task_tags WHERE task_id = $1", [copyId])).toEqual([]);
    expect(await rows("SELECT id FROM checklist_items WHERE task_id = $1", [copyId])).toEqual([]);
    expect(await rows("SELECT id, done_at, updated_at FROM checklist_items ORDER BY id")).toEqual([
      { id: "K1", done_at: null, updated_at: NOW },
      { id: "K2", done_at: null, updated_at: EARLIER },
    ]);
    expect(await rows("SELECT when_date, deadline, completed_at FROM tasks WHERE id = 'R'")).toEqual([
      { when_date: "2026-05-14", deadline: "2026-05-14", completed_at: null },
    ]);

    const queued = await records(new Set(["R", "K1"]));
    expect(queued.filter(([, id]) => id !== "ny")).toEqual([
      ["task", "R", "when_date", "2026-05-14"],
      ["task", "R", "deadline", "2026-05-14"],
      ["checklist_item", "K1", "done_at", null],
    ]);
    expect(queued.filter(([, id, field]) => id === "ny" && field === "repeat_parent_id")).toEqual([
      ["task", "ny", "repeat_parent_id", "R"],
    ]);
    expect(queued.some(([, id, field]) => id === "ny" && field === "repeat_rule")).toBe(false);
  });
});
