// @vitest-environment happy-dom
// The main window's pure rules: list grouping, the single-key map, and the
// account menu's sync status line and counters.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HeadingRow } from "../../store/reads";
import type { TaskProjection } from "../../store/views";
import { groupByKey, groupProjectTasks, groupViewTasks } from "./grouping";
import { DRAG_TYPE, refuseOwnDrop } from "../../ui/controls/dragControls";
import { isTypingTarget, keyCommand } from "./keys";
import { badgeText, bellTip, shortName, syncStatusLine } from "./syncStatusLine";

const task = (id: string, fields: Partial<TaskProjection> = {}) =>
  ({ id, project_id: null, project_name: null, heading_id: null, when_date: null, completed_at: null, ...fields }) as TaskProjection;
const heading = (id: string, name: string, collapsed = 0) => ({ id, name, collapsed }) as HeadingRow;
const shape = (groups: { key: string; label: string | null; tasks: { id: string }[] }[]) =>
  groups.map((g) => [g.key, g.label, g.tasks.map((t) => t.id).join(",")]);

// The clock stands at noon local time on 2026-03-10.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 10, 12, 0, 0));
});
afterEach(() => vi.useRealTimers());
const TODAY = "2026-03-10";

describe("groupByKey", () => {
  it("keeps first-appearance order of keys and the order of rows within a key", () => {
    const rows = ["b1", "a1", "b2", "", "a2"];
    expect(groupByKey(rows, (r) => r.slice(0, 1))).toEqual([
      { key: "b", tasks: ["b1", "b2"] },
      { key: "a", tasks: ["a1", "a2"] },
      { key: "", tasks: [""] },
    ]);
  });
});

describe("groupViewTasks", () => {
  it.each([
    ["empty inbox: one empty group without heading", "inbox", [], [["all", null, ""]]],
    ["empty logbook: no groups", "logbook", [], []],
    ["empty trash: no groups", "trash", [], []],
    ["empty today: only the group without a project", "today", [], [["none", null, ""]]],
    ["empty upcoming: the empty group of tomorrow", "upcoming", [], [["2026-03-11", "imorgon", ""]]],
    [
      "upcoming with later days only opens with tomorrow",
      "upcoming",
      [task("x", { when_date: "2026-03-13" }), task("y", { when_date: "2026-03-13" }), task("z", { when_date: "2026-03-20" })],
      [
        ["2026-03-11", "imorgon", ""],
        ["2026-03-13", "fredag", "x,y"],
        ["2026-03-20", "20 mar", "z"],
      ],
    ],
    [
      "upcoming with tomorrow's tasks has no second tomorrow",
      "upcoming",
      [task("x", { when_date: "2026-03-11" })],
      [["2026-03-11", "imorgon", "x"]],
    ],
    [
      "today with tasks only in projects: the empty loose group, then projects by first appearance",
      "today",
      [
        task("a", { project_id: "p2", project_name: "Två" }),
        task("b", { project_id: "p1", project_name: "Ett" }),
        task("c", { project_id: "p2", project_name: "Två" }),
      ],
      [
        ["none", null, ""],
        ["p2", "Två", "a,c"],
        ["p1", "Ett", "b"],
      ],
    ],
    [
      "logbook by local completion day; a task without one is its own unlabelled group",
      "logbook",
      [
        task("late", { completed_at: new Date(2026, 2, 9, 0, 10).toISOString() }),
        task("early", { completed_at: new Date(2026, 2, 8, 23, 30).toISOString() }),
        task("none"),
      ],
      [
        ["2026-03-09", "igår", "late"],
        ["2026-03-08", "2 dagar sedan", "early"],
        ["", null, "none"],
      ],
    ],
  ] as const)("%s", (_, view, tasks, expected) => {
    expect(shape(groupViewTasks(tasks as unknown as TaskProjection[], view, TODAY))).toEqual(expected);
  });
});

describe("groupProjectTasks", () => {
  it("puts tasks of unknown sections on top and keeps empty and folded sections", () => {
    const groups = groupProjectTasks(
      [task("a", { heading_id: "h2" }), task("b", { heading_id: "gone" }), task("c")],
      [heading("h1", "", 1), heading("h2", "Sen")],
    );
    expect(shape(groups)).toEqual([
      ["top", null, "b,c"],
      ["h1", "Namnlös sektion", ""],
      ["h2", "Sen", "a"],
    ]);
    expect(groups.map((g) => [g.headingId, g.collapsed])).toEqual([
      [null, undefined],
      ["h1", true],
      ["h2", false],
    ]);
  });
});

describe("keyCommand", () => {
  const order = ["a", "b", "c"];
  it.each([
    ["n adds a task", "n", false, null, { do: "newTask" }],
    ["Shift+N is not n", "N", false, null, null],
    ["n with the command key adds nothing", "n", true, null, null],
    ["t plans the selected task for today", "t", false, "b", { do: "plan", when: "scheduled" }],
    ["a without a selection does nothing", "a", false, null, null],
    ["s plans for someday", "s", false, "a", { do: "plan", when: "someday" }],
    ["Ctrl+Delete without a selection is still ours", "Delete", true, null, { do: "trash" }],
    ["Backspace alone is not", "Backspace", false, "a", null],
    ["Enter opens the selected card", "Enter", false, "a", { do: "open" }],
    ["Space ticks a task of the list", " ", false, "c", { do: "toggle" }],
    ["Space with a task not in the list is not consumed", " ", false, "gone", null],
    ["ArrowDown without selection selects the first", "ArrowDown", false, null, { do: "select", id: "a" }],
    ["ArrowUp without selection selects the first", "ArrowUp", false, "gone", { do: "select", id: "a" }],
    ["ArrowDown moves on", "ArrowDown", false, "a", { do: "select", id: "b" }],
    ["ArrowDown stays at the last", "ArrowDown", false, "c", { do: "select", id: "c" }],
    ["ArrowUp stays at the first", "ArrowUp", false, "a", { do: "select", id: "a" }],
  ] as const)("%s", (_, key, command, selected, expected) => {
    expect(keyCommand({ key, command }, { order, selected })).toEqual(expected);
  });

  it("ignores arrows on an empty list", () => {
    expect(keyCommand({ key: "ArrowDown", command: false }, { order: [], selected: null })).toBeNull();
  });
});

describe("isTypingTarget", () => {
  it.each([
    ["input", () => document.createElement("input"), true],
    ["check box", () => Object.assign(document.createElement("input"), { type: "checkbox" }), true],
    ["text area", () => document.createElement("textarea"), true],
    ["select", () => document.createElement("select"), true],
    ["button", () => document.createElement("button"), false],
    ["nothing", () => null, false],
  ])("%s", (_, make, expected) => {
    expect(isTypingTarget(make())).toBe(expected);
  });
});

describe("the sync status line", () => {
  const now = new Date("2026-03-10T12:00:00Z");
  const ago = (ms: number) => new Date(now.getTime() - ms).toISOString();
  it.each([
    ["never synced, nothing pending", { kör: false, senaste: null, fel: null }, 0, "Inte synkad än"],
    ["clean sweep 30 s ago, 2 pending", { kör: false, senaste: ago(30_000), fel: null }, 2, "Synkad nyss · 2 ändringar väntar på att skickas"],
    [
      "an error wins over the last success, isolated from the count",
      { kör: false, senaste: ago(30_000), fel: "Servern svarar inte" },
      1,
      "\u2068Servern svarar inte\u2069 · 1 ändring väntar på att skickas",
    ],
    // The error names a task whose title is long and ends in an override that
    // is never closed: drawn cut, and closed before the count.
    [
      "an error naming a long title",
      { kör: false, senaste: null, fel: `${"Lång ".repeat(150)}\u202E: ingen nätverksanslutning` },
      1,
      `\u2068${"Lång ".repeat(120)}…\u2069 · 1 ändring väntar på att skickas`,
    ],
    ["during a sweep", { kör: true, senaste: null, fel: "gammalt" }, 3, "Synkar… · 3 ändringar väntar på att skickas"],
    ["90 minutes ago", { kör: false, senaste: ago(90 * 60_000), fel: null }, 0, "Synkad 2 timmar sedan"],
    ["30 hours ago", { kör: false, senaste: ago(30 * 3_600_000), fel: null }, 0, "Synkad i går"],
    ["36 hours ago", { kör: false, senaste: ago(36 * 3_600_000), fel: null }, 0, "Synkad 2 dagar sedan"],
  ])("%s", (_, status, pending, expected) => {
    expect(syncStatusLine(status, pending, now)).toBe(expected);
  });

  it.each([
    [0, "Aviseringar", "0"],
    [1, "1 oläst avisering", "1"],
    [150, "150 olästa aviseringar", "99+"],
  ])("bell with %i unread", (n, tip, badge) => {
    expect([bellTip(n), badgeText(n)]).toEqual([tip, badge]);
  });

  it.each([
    ["  Anna Maria Berg ", "Anna"],
    ["anna@example.com", "anna@example.com"],
    ["", ""],
  ])("short name of %j", (name, expected) => {
    expect(shortName(name)).toBe(expected);
  });
});

describe("text fields and our own drags", () => {
  it.each([
    ["our drag type is refused", [DRAG_TYPE, "text/plain"], true],
    ["plain text from elsewhere drops", ["text/plain"], false],
    ["a drop without data drops", null, false],
  ])("%s", (_, types, refused) => {
    let prevented = false;
    const event = { dataTransfer: types ? { types } : null, preventDefault: () => (prevented = true) };
    refuseOwnDrop(event as unknown as Parameters<typeof refuseOwnDrop>[0]);
    expect(prevented).toBe(refused);
  });
});
