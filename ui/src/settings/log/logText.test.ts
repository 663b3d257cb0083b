import { describe, expect, it } from "vitest";
import type { LogEntry } from "../../data/types";
import { AWKWARD_NAMES } from "../../test/awkwardNames";
import { logCopyText, logRows } from "./logText";

const entry = (seq: number, at: string, level: LogEntry["level"], area: string, message: string, data: string | null = null): LogEntry => ({
  seq,
  at,
  level,
  area,
  message,
  data,
});

describe("the copy text", () => {
  it.each([
    ["no entries", [], ""],
    ["info without data", [entry(1, "2026-08-15T23:30:00Z", "info", "app", "Start")], "2026-08-15T23:30:00Z INFO  [app] Start"],
    ["warn fills one blank", [entry(1, "2026-08-15T10:00:00Z", "warn", "synk", "Långsamt")], "2026-08-15T10:00:00Z WARN  [synk] Långsamt"],
    [
      "error with data",
      [entry(1, "2026-08-15T10:00:00Z", "error", "planner", "Fel", '{"fel":"412"}')],
      '2026-08-15T10:00:00Z ERROR [planner] Fel {"fel":"412"}',
    ],
    [
      "oldest first, no line feed after the last",
      [entry(2, "2026-08-16T00:00:01Z", "info", "app", "två"), entry(1, "2026-08-15T00:00:00Z", "info", "app", "ett")],
      "2026-08-15T00:00:00Z INFO  [app] ett\n2026-08-16T00:00:01Z INFO  [app] två",
    ],
  ])("%s", (_name, entries, text) => {
    expect(logCopyText(entries)).toBe(text);
  });
});

describe("the rows", () => {
  it("puts a UTC date heading before each change of date and cuts the time out of the stored value", () => {
    const rows = logRows([
      entry(3, "2026-08-16T00:10:00Z", "info", "app", "c"),
      entry(2, "2026-08-15T23:30:00Z", "info", "app", "b"),
      entry(1, "2026-08-15T08:00:00Z", "info", "app", "a"),
    ]);
    expect(rows.map((row) => (row.kind === "date" ? row.date : `${row.time} ${row.entry.message}`))).toEqual([
      "2026-08-16",
      "00:10:00 c",
      "2026-08-15",
      "23:30:00 b",
      "08:00:00 a",
    ]);
  });
});

describe("names in the copy", () => {
  // What the sync logs for an error that names a task: the copy holds it as
  // stored, the name whole and with no mark added.
  it.each(AWKWARD_NAMES)("a %s name is copied as logged", (_, name) => {
    const data = JSON.stringify(`${name}: ingen etag sparad, hoppar över.`);
    const copied = logCopyText([entry(1, "2026-08-15T10:00:00Z", "warn", "planner", "Planner klagade", data)]);
    expect(copied).toBe(`2026-08-15T10:00:00Z WARN  [planner] Planner klagade ${data}`);
    expect(JSON.parse(copied.slice(copied.indexOf("klagade ") + "klagade ".length))).toBe(`${name}: ingen etag sparad, hoppar över.`);
  });
});
