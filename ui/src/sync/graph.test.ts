// The pure rules of the page's Graph access: statuses read from their fixed
// place in a failure's text, the forms of outside ids, and bounded
// parallelism.

import { describe, expect, it } from "vitest";
import { failureStatus, isDriveId, isMessageId, isPlannerId, isUserId, mapLimited, taskMessagePath } from "./graph";

describe("the status of a failure", () => {
  it.each([
    ["Graph svarade 404 Not Found på /planner/tasks/x: {}", 404],
    ["Backend svarade 500 Internal Server Error på /api/changes: trasigt", 500],
    ["Uppladdningen svarade 409 Conflict på /x: {}", 409],
    ["Graph svarade 500 Internal Server Error på /planner/tasks/404: request-id 412", 500],
    ["når inte https://graph.microsoft.com: 404 i texten", null],
    ["Planner: Graph svarade 404 Not Found", null],
    ["Graph svarade 4040 på /x", null],
    ["", null],
  ])("%s", (text, status) => {
    expect(failureStatus(text)).toBe(status);
    expect(failureStatus(new Error(text))).toBe(status);
  });
});

describe("outside ids", () => {
  it.each([
    [isUserId, "00000000-0000-0000-0000-0000000000a1", true],
    [isUserId, "abc", false],
    [isUserId, "../00000000", false],
    [isPlannerId, "pbT0K1n2-_x", true],
    [isPlannerId, "a/b", false],
    [isPlannerId, "", false],
    [isMessageId, "AAMkAD=.x_-", true],
    [isMessageId, "..", false],
    [isMessageId, "a?b", false],
    [isDriveId, "b!Xy~z.1", true],
    [isDriveId, ".", false],
    [isDriveId, "a/b", false],
  ] as const)("%o %s → %s", (check, id, ok) => {
    expect(check(id)).toBe(ok);
  });

  it("a message path names the first id that fails", () => {
    expect(() => taskMessagePath("t/..", "m/..")).toThrow("Ser inte ut som ett id: t/..");
    expect(() => taskMessagePath("t", "m/..")).toThrow("Ser inte ut som ett id: m/..");
    expect(taskMessagePath("t1", "m1")).toBe("/planner/tasks/t1/messages/m1");
  });
});

describe("mapLimited", () => {
  it("answers an empty list for no items", async () => {
    expect(await mapLimited([], 4, async () => 1)).toEqual([]);
  });

  it("runs at most the limit at once and keeps each result at its index", async () => {
    let running = 0;
    let most = 0;
    const results = await mapLimited([1, 2, 3, 4, 5, 6], 4, async (n) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((r) => setTimeout(r, 5));
      running -= 1;
      if (n === 3) throw new Error("tre");
      return n * 10;
    });
    expect(most).toBe(4);
    expect(results[2]).toEqual({ status: "rejected", reason: new Error("tre") });
    expect(results.filter((r) => r.status === "fulfilled").map((r) => (r as { value: number }).value)).toEqual([
      10, 20, 40, 50, 60,
    ]);
  });

  it("with two items and a limit of four runs two workers", async () => {
    let running = 0;
    let most = 0;
    await mapLimited([1, 2], 4, async () => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((r) => setTimeout(r, 5));
      running -= 1;
    });
    expect(most).toBe(2);
  });
});
