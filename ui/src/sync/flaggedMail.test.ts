// The rules of flagged mail that need no To Do: which mails are known,
// fresh or older against the watermark, and how To Do's date-times become a
// deadline and a completion time.

import { describe, expect, it } from "vitest";
import { completionTimeOf, dueDateOf, sortFlaggedMails, type TodoTask } from "./flaggedMail";
import type { TodoTaskRow } from "../store/external";

const WATERMARK = "2026-12-01T10:00:00.000Z";
const mail = (id: string, externalId: string | null, created: string, extra: Partial<TodoTask> = {}): TodoTask => ({
  id,
  title: id,
  status: "notStarted",
  createdDateTime: created,
  linkedResources: externalId === null ? [] : [{ externalId, webUrl: null, displayName: null }],
  ...extra,
});
const row = (externalId: string): TodoTaskRow => ({
  id: `rad-${externalId}`,
  todo_task_id: "t",
  todo_external_id: externalId,
  todo_completed: 0,
  completed_at: null,
});

describe("sorting To Do's tasks against the watermark", () => {
  it.each([
    ["after the watermark: fresh", mail("a", "m1", "2026-12-01T10:00:00.001Z"), [], [], "fresh"],
    ["at the watermark: older", mail("a", "m1", WATERMARK), [], [], "older"],
    ["before the watermark and brought in once (trash): passed over", mail("a", "m1", "2026-11-01T00:00:00Z"), [], ["m1"], "none"],
    ["completed and not known: passed over", mail("a", "m1", "2026-12-02T00:00:00Z", { status: "completed" }), [], [], "none"],
    ["completed and known: known", mail("a", "m1", "2020-01-01T00:00:00Z", { status: "completed" }), [row("m1")], ["m1"], "known"],
    ["without a linked mail: passed over", mail("a", null, "2026-12-02T00:00:00Z"), [], [], "none"],
    [
      "the first resource with an external id counts",
      mail("a", null, "2026-12-02T00:00:00Z", { linkedResources: [{ externalId: "" }, { externalId: "m2" }] }),
      [row("m2")],
      ["m2"],
      "known",
    ],
  ] as const)("%s", (_, task, live, ever, expected) => {
    const classes = sortFlaggedMails([task], WATERMARK, live, new Set(ever));
    const where = classes.known.length ? "known" : classes.fresh.length ? "fresh" : classes.older.length ? "older" : "none";
    expect(where).toBe(expected);
  });

  it("a fresh mail carries its link, its label or the default one, and when it was flagged", () => {
    const task = mail("a", "m1", "2026-12-02T00:00:00Z", {
      linkedResources: [{ externalId: "m1", webUrl: "https://outlook.office.com/x", displayName: "" }],
      dueDateTime: { dateTime: "2026-12-24T00:00:00.0000000", timeZone: "UTC" },
    });
    expect(sortFlaggedMails([task], WATERMARK, [], new Set()).fresh).toEqual([
      {
        todoTaskId: "a",
        externalId: "m1",
        title: "a",
        deadline: "2026-12-24",
        sourceUrl: "https://outlook.office.com/x",
        sourceLabel: "Flaggat mail",
        flagged: "2026-12-02T00:00:00Z",
      },
    ]);
  });
});

describe("To Do's date-times", () => {
  it.each([
    ["a due day without zone keeps its date", { dateTime: "2026-12-24T00:00:00.0000000", timeZone: "UTC" }, "2026-12-24"],
    ["no due date", null, null],
    ["an empty text", { dateTime: "" }, null],
  ])("deadline: %s", (_, due, expected) => {
    expect(dueDateOf(due)).toBe(expected);
  });

  it.each([
    ["UTC with seven fraction digits", { dateTime: "2026-12-17T08:30:15.1234567", timeZone: "UTC" }, "2026-12-17T08:30:15Z"],
    ["no zone named counts as UTC", { dateTime: "2026-12-17T08:30:15.0000000" }, "2026-12-17T08:30:15Z"],
    ["an offset in the text", { dateTime: "2026-12-17T09:30:15+01:00", timeZone: "UTC" }, "2026-12-17T08:30:15Z"],
    ["a named zone that cannot be read: now", { dateTime: "2026-12-17T08:30:15.0000000", timeZone: "W. Europe Standard Time" }, null],
    ["not a time: now", { dateTime: "igår", timeZone: "UTC" }, null],
    ["missing", undefined, null],
  ])("completion: %s", (_, completed, expected) => {
    expect(completionTimeOf(completed)).toBe(expected);
  });
});
