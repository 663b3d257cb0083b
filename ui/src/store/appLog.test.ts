// The application log against the real native side: entries, their stored
// data and console lines (the program's output: never the data), the write chain, reading with filters, clearing and
// pruning by age and by count.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { usePageHost } from "../test/testRows";
import type { LogLevel } from "../data/types";
import { clearLog, logError, logWarn, pruneLog, readLog, writeLog } from "./appLog";
import { LOG_EVENTS } from "./appLogTexts";
import { getDatabase } from "./db";

let consoleLines: { method: string; args: unknown[] }[];

usePageHost();

beforeEach(async () => {
  consoleLines = [];
  for (const method of ["debug", "warn", "error"] as const) {
    vi.spyOn(console, method).mockImplementation((...args: unknown[]) => {
      consoleLines.push({ method, args });
    });
  }
  await clearLog();
});
afterEach(() => {
  vi.useRealTimers();
});

function at(instant: string): void {
  vi.useFakeTimers({ now: new Date(instant), toFake: ["Date"] });
}

/** Every stored entry, oldest first, once the queued writes are in. */
async function stored() {
  return (await readLog({ antal: 10_000 })).reverse();
}

/** Inserts `count` entries straight into the table, all at `time`. */
async function fill(count: number, time: string, level: LogLevel = "info", area = "app"): Promise<void> {
  const db = await getDatabase();
  await db.execute(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) " +
      "INSERT INTO app_log (at, level, area, message) SELECT $2, $3, $4, 'rad ' || i FROM n",
    [count, time, level, area],
  );
}

describe("writing", () => {
  const circular: Record<string, unknown> = { namn: "slinga" };
  circular.själv = circular;
  const boom = new TypeError("gick sönder");

  it.each([
    [
      "no data: data null, the line at debug level",
      () => writeLog("synk", "Startsynken klar"),
      { level: "info", data: null },
      { method: "debug", args: ["[synk] Startsynken klar"] },
    ],
    [
      "a text as a warning: a JSON string",
      () => logWarn("backend", "Synken klagade", "HTTP 500"),
      { level: "warn", data: '"HTTP 500"' },
      { method: "warn", args: ["[backend] Synken klagade"] },
    ],
    [
      "data given as null: the text null",
      () => writeLog("app", "Vimra startar", null),
      { level: "info", data: "null" },
      { method: "debug", args: ["[app] Vimra startar"] },
    ],
    [
      "an object: its JSON text stored, the line without it",
      () => writeLog("planner", "Hämtning från Planner", { nya: 2, oförändrade: 5 }),
      { level: "info", data: '{"nya":2,"oförändrade":5}' },
      { method: "debug", args: ["[planner] Hämtning från Planner"] },
    ],
    [
      "an error: the key fel with its name and message",
      () => logError("inloggning", "Inloggningen gick inte igenom", boom),
      { level: "error", data: '{"fel":"TypeError: gick sönder"}' },
      { method: "error", args: ["[inloggning] Inloggningen gick inte igenom"] },
    ],
    [
      "an error text from the bridge: itself",
      () => logError("planner", "Skrivningen till Planner gick inte fram", "HTTP 412"),
      { level: "error", data: '{"fel":"HTTP 412"}' },
      { method: "error", args: ["[planner] Skrivningen till Planner gick inte fram"] },
    ],
    [
      "a value that refers to itself: its plain text",
      () => writeLog("app", "slinga", circular),
      { level: "info", data: "[object Object]" },
      { method: "debug", args: ["[app] slinga"] },
    ],
    [
      "a value without a JSON form: its plain text",
      () => writeLog("app", "stort tal", 12n),
      { level: "info", data: "12" },
      { method: "debug", args: ["[app] stort tal"] },
    ],
  ])("%s", async (_, write, entry, line) => {
    at("2026-04-01T10:00:00.900Z");
    expect(write()).toBeUndefined();
    expect(consoleLines).toEqual([line]);
    vi.useRealTimers();
    const [row] = (await readLog()).map(({ at: time, level, data }) => ({ time, level, data }));
    expect(row).toEqual({ time: "2026-04-01T10:00:00Z", ...entry });
  });

  it("stores the entries of one page in the order of the calls, and drops a failed insert silently", async () => {
    for (let i = 1; i <= 5; i++) {
      writeLog("app", `nummer ${i}`);
      // The table's CHECK refuses this level: the entry is lost, the chain goes on.
      if (i === 3) writeLog("app", "ogiltig nivå", undefined, "debug" as LogLevel);
    }
    expect((await stored()).map((r) => r.message)).toEqual(["nummer 1", "nummer 2", "nummer 3", "nummer 4", "nummer 5"]);
  });

  it("never throws, whatever the data", () => {
    const hostile = {
      toJSON() {
        throw new Error("nej");
      },
      toString() {
        throw new Error("inte heller");
      },
    };
    expect(() => writeLog("app", "fientlig", hostile)).not.toThrow();
    expect(() => logError("app", "fientligt fel", hostile)).not.toThrow();
    expect(() => writeLog("app", "utan prototyp", Object.create(null))).not.toThrow();
  });

  it("takes the catalogue's texts as they stand", async () => {
    const event = LOG_EVENTS.versionFinns;
    writeLog(event.area, event.message("1.4.0"), undefined, event.level);
    expect((await readLog({ antal: 1 }))[0]).toMatchObject({ area: "uppdatering", message: "Version 1.4.0 finns att hämta" });
  });
});

describe("reading and clearing", () => {
  it("sees an entry written just before, newest first, 500 unless asked", async () => {
    await fill(600, "2026-04-01T09:00:00Z");
    writeLog("app", "senast");
    const entries = await readLog();
    expect(entries).toHaveLength(500);
    expect(entries[0]).toMatchObject({ message: "senast", level: "info", area: "app", data: null });
    expect(Object.keys(entries[0]!)).toEqual(["seq", "at", "level", "area", "message", "data"]);
    expect(entries[1]!.seq).toBeLessThan(entries[0]!.seq);
    expect(await readLog({ antal: 3 })).toHaveLength(3);
  });

  it.each([
    ["a level and an area", { nivå: "warn", område: "planner" }, ["warn planner"]],
    ["a level", { nivå: "warn" }, ["warn planner", "warn synk"]],
    ["an area", { område: "planner" }, ["warn planner", "info planner"]],
    ["empty filters", { nivå: null, område: "" }, ["warn planner", "warn synk", "info planner"]],
  ] as const)("filters on %s", async (_, options, expected) => {
    writeLog("planner", "info planner");
    logWarn("synk", "warn synk");
    logWarn("planner", "warn planner");
    expect((await readLog(options)).map((e) => e.message)).toEqual(expected);
  });

  it("clearLog removes the entries queued before it too", async () => {
    writeLog("app", "kvar i kön");
    await clearLog();
    expect(await stored()).toEqual([]);
  });
});

describe("pruning", () => {
  it("keeps the newest 5,000 of 6,000 entries of today", async () => {
    await fill(6000, "2026-04-01T09:00:00Z");
    at("2026-04-01T12:00:00Z");
    await pruneLog();
    const db = await getDatabase();
    const [counts] = await db.select<{ n: number; span: number }>(
      "SELECT COUNT(*) AS n, MAX(seq) - MIN(seq) AS span FROM app_log",
    );
    expect(counts).toMatchObject({ n: 5000, span: 4999 });
    expect((await readLog({ antal: 1 }))[0]!.message).toBe("rad 6000");
  });

  it("removes entries older than seven days, keeping one exactly seven days old", async () => {
    await fill(40, "2026-03-24T11:59:59Z");
    await fill(1, "2026-03-25T12:00:00Z");
    await fill(59, "2026-04-01T09:00:00Z");
    at("2026-04-01T12:00:00.500Z");
    await pruneLog();
    const rows = await stored();
    expect(rows).toHaveLength(60);
    expect(rows[0]!.at).toBe("2026-03-25T12:00:00Z");
  });

  it("on an empty table deletes nothing and does not fail", async () => {
    await expect(pruneLog()).resolves.toBeUndefined();
    writeLog("app", "efter");
    expect(await stored()).toHaveLength(1);
  });
});
