// The troubleshooting facts and the database rebuild against the real native
// side: the bridge host with its database service, a real vimra.db and the
// real attachment store. The push to the backend service is a stand-in that
// leaves the queue as it is (or acknowledges it); everything else is real.

import { existsSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import type { BridgeHost } from "../bridge/host";
import { setTransport } from "../bridge";
import { countQueue, deleteAcknowledged, forgetDeviceId, getDeviceId } from "../store/changeLog";
import { createSyncEngine, type SyncSteps } from "../sync/orchestration";
import {
  area,
  attachment,
  closeHost,
  comment,
  emptyTables,
  heading,
  HERE,
  insert,
  item,
  openHost,
  project,
  queued,
  rows,
  sql,
  storedFile,
  tag,
  task,
  withWriteBetween,
} from "../test/testRows";
import { AWKWARD_NAMES } from "../test/awkwardNames";
import {
  collectDiagnostics,
  countRows,
  formatDiagnostics,
  REBUILD_BUSY_TEXT,
  REBUILD_SETTINGS,
  REBUILD_TABLES,
  rebuildDatabase,
  RebuildRefused,
  rebuildUnderLock,
  type DiagnosticsRow,
  type RebuildSteps,
} from "./diagnostics";

const NOW = "2026-05-13T10:00:00Z";
let host: BridgeHost;

beforeAll(async () => {
  host = await openHost();
});
afterAll(() => closeHost(host));
beforeEach(async () => {
  for (const method of ["debug", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  await emptyTables();
  await sql("DELETE FROM notifications");
  await sql("DELETE FROM settings");
  await sql("INSERT INTO settings (key, value, updated_at) VALUES ('sync.device_id', $1, $2)", [HERE, NOW]);
  forgetDeviceId();
  vi.useFakeTimers({ now: new Date(NOW), toFake: ["Date"] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 50));

/** Every log line's message, oldest first, once the log writer has caught up. */
async function logMessages(): Promise<string[]> {
  await settle();
  return (await rows<{ message: string }>("SELECT message FROM app_log ORDER BY seq")).map((r) => r.message);
}

// ---- the facts ------------------------------------------------------------

const labels = (list: DiagnosticsRow[]) => list.map((row) => row.etikett);
const valueOf = (list: DiagnosticsRow[], label: string) => list.find((row) => row.etikett === label)?.värde;

describe("collectDiagnostics", () => {
  it("gives the eighteen rows in order, with the words for nothing yet", async () => {
    await sql("DELETE FROM settings");
    await queued("task", "t1", "title");
    const list = await collectDiagnostics();
    expect(labels(list)).toEqual([
      "Version", "Ramverk", "Webview", "System", "Databas", "Datakatalog", "Enhets-id", "Konto", "Vårt API",
      "Synkmarkör", "Väntar på att skickas", "Senast synkad",
      "Uppgifter", "Projekt", "Inlägg", "Bilagor", "Aviseringar", "Loggrader",
    ]);
    expect(valueOf(list, "Enhets-id")).toBe("inget än");
    expect(valueOf(list, "Konto")).toBe("ingen inloggad");
    expect(valueOf(list, "Vårt API")).toBe("ingen adress inställd");
    expect(valueOf(list, "Synkmarkör")).toBe("0");
    expect(valueOf(list, "Väntar på att skickas")).toBe("1 ändring");
    expect(valueOf(list, "Senast synkad")).toBe("aldrig");
    expect(list.filter((row) => row.teknisk).map((row) => row.etikett)).toEqual([
      "Databas", "Datakatalog", "Enhets-id", "Konto", "Vårt API", "Senast synkad",
    ]);
    expect(valueOf(list, "Datakatalog")).toBe(host.dataDir);
  });

  it("reads the stored facts and counts each table", async () => {
    for (const [key, value] of [
      ["konto.oid", "oid-1"], ["konto.namn", "Anna Berg"], ["sync.cursor", "42"], ["sync.senast-lyckad", "2026-05-13T09:58:00Z"],
    ]) await sql("INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, $3)", [key, value, NOW]);
    await task("t1");
    await task("t2");
    await project("p1");
    await comment("c1", "t1");
    const list = await collectDiagnostics();
    expect(valueOf(list, "Enhets-id")).toBe(HERE);
    expect(valueOf(list, "Konto")).toBe("Anna Berg · oid-1");
    expect(valueOf(list, "Synkmarkör")).toBe("42");
    expect(valueOf(list, "Väntar på att skickas")).toBe("0 ändringar");
    expect(valueOf(list, "Senast synkad")).toBe("2026-05-13T09:58:00Z");
    expect(list.slice(12).map((row) => row.värde)).toEqual(["2", "1", "1", "0", "0", String(await countRows("app_log"))]);
  });

  it.each(AWKWARD_NAMES)("an account name that is %s is copied whole, and handed to the view to draw", async (_, name) => {
    for (const [key, value] of [["konto.oid", "oid-1"], ["konto.namn", name]]) {
      await sql("INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, $3) ON CONFLICT (key) DO UPDATE SET value = $2", [key, value, NOW]);
    }
    const list = await collectDiagnostics();
    expect(list.find((row) => row.etikett === "Konto")).toMatchObject({ värde: `${name} · oid-1`, namn: name });
    const copied = formatDiagnostics(list).split("\n").find((line) => line.startsWith("Konto "));
    expect(copied).toMatch(/^Konto +/);
    expect(copied!.replace(/^Konto +/, "")).toBe(`${name} · oid-1`);
  });

  it("names the backend address and says when its scope is missing", async () => {
    const file = join(host.dataDir, "entra.json");
    writeFileSync(file, JSON.stringify({ tenant_id: "t", client_id: "c", api_url: "https://backend.vimra.example" }));
    expect(valueOf(await collectDiagnostics(), "Vårt API")).toBe(
      "https://backend.vimra.example · scopet saknas, synken är avstängd",
    );
    writeFileSync(file, JSON.stringify({ tenant_id: "t", client_id: "c", api_url: "https://backend.vimra.example", api_scope: "api://x/.default" }));
    expect(valueOf(await collectDiagnostics(), "Vårt API")).toBe("https://backend.vimra.example");
    writeFileSync(file, JSON.stringify({ tenant_id: "t", client_id: "c" }));
  });

  it("still gives eighteen rows when the native facts cannot be read", async () => {
    const page = host.transport("main");
    setTransport({ ...page, invoke: (cmd, args) => (cmd === "felsokningsinfo" ? Promise.reject("borta") : page.invoke(cmd, args)) });
    try {
      const list = await collectDiagnostics();
      expect(list).toHaveLength(18);
      expect(valueOf(list, "Version")).toBe("okänt (borta)");
      expect(valueOf(list, "System")).toBe("linux okänt");
      expect(valueOf(list, "Databas")).toBe("okänt");
    } finally {
      setTransport(page);
    }
  });

  it("counts only the listed tables", async () => {
    await expect(countRows("settings")).rejects.toThrow();
    await expect(countRows("tasks; DELETE FROM tasks")).rejects.toThrow();
  });
});

describe("formatDiagnostics", () => {
  it.each<[string, DiagnosticsRow[], string]>([
    ["nothing", [], ""],
    [
      "the standard width",
      [
        { etikett: "Version", värde: "2.0.0" },
        { etikett: "Väntar på att skickas", värde: "0 ändringar" },
      ],
      `Version${" ".repeat(14)}  2.0.0\nVäntar på att skickas  0 ändringar`,
    ],
    ["one row", [{ etikett: "Å", värde: "ä ö" }], "Å  ä ö"],
  ])("%s", (_what, list, text) => {
    expect(formatDiagnostics(list)).toBe(text);
  });
});

// ---- the rebuild ------------------------------------------------------------

/** A push that reaches nothing and leaves the queue as it was. */
const leavesQueue: RebuildSteps = { push: async () => ({ remaining: await countQueue() }) };
/** A push the server acknowledges whole. */
const acknowledges: RebuildSteps = {
  push: async () => {
    const ids = await rows<{ change_id: string }>("SELECT change_id FROM change_queue");
    await deleteAcknowledged(ids.map((r) => r.change_id));
    return { remaining: await countQueue() };
  },
};

const KEPT_SETTINGS = [["konto.oid", "oid-1"], ["konto.namn", "Anna"], ["ui.tema", "dark"], ["uppdatering.automatisk", "0"]];

/** A database with a row in every table a rebuild empties, a stored file and settings of both kinds. */
async function fullDatabase(): Promise<string> {
  await area("a1");
  await project("p1", { area_id: "a1" });
  await heading("h1", "p1");
  await task("t1", { project_id: "p1", heading_id: "h1" });
  await task("t2", { repeat_parent_id: "t1" });
  await item("i1", "t1");
  await comment("c1", "t1");
  await tag("g1");
  await insert("task_tags", { task_id: "t1", tag_id: "g1" });
  const path = await storedFile("a.txt", "innehåll");
  await attachment("b1", ["task", "t1"], { cache_state: "synced", cache_path: path });
  await insert("filters", { id: "f1", name: "F", query: "#g1", sort_index: "a0", created_at: NOW, updated_at: NOW });
  await insert("notifications", { id: "n1", kind: "tilldelad", title: "T", occurred_at: NOW, created_at: NOW, updated_at: NOW });
  await insert("field_clock", { entity_type: "task", entity_id: "t1", field: "title", occurred_at: NOW, device_id: HERE });
  for (const [key, value] of [...KEPT_SETTINGS, ["sync.cursor", "7"], ["sync.senast-lyckad", NOW], ["todo.flagged.watermark", NOW]]) {
    await sql("INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, $3)", [key, value, NOW]);
  }
  await insert("app_log", { at: NOW, level: "info", area: "synk", message: "en äldre rad" });
  return path;
}

/** Every row of every table a rebuild touches, app_log aside. */
async function snapshot(): Promise<Record<string, unknown[]>> {
  const state: Record<string, unknown[]> = {};
  for (const table of [...REBUILD_TABLES, "settings"]) state[table] = await rows(`SELECT * FROM ${table} ORDER BY 1, 2`);
  return state;
}

describe("a refused rebuild deletes nothing", () => {
  type Case = [what: string, unsent: () => Promise<void>, text: string];
  const later = " Databasen lämnas orörd — försök igen när synken går fram.";
  it.each<Case>([
    ["one queued change", () => queued("task", "t1", "title"), `1 ändring väntar fortfarande på att skickas.${later}`],
    [
      "one change of a task without a name",
      async () => {
        await task("t9", { title: "" });
        await queued("task", "t9", "created");
      },
      "1 ändring hör till en uppgift som ännu inte fått ett namn. Databasen lämnas orörd — ge uppgiften ett namn eller kasta den, och försök igen.",
    ],
    [
      "three changes, two of them of a task without a name",
      async () => {
        await task("t9", { title: "" });
        await queued("task", "t9", "created");
        await queued("task", "t9", "notes");
        await queued("task", "t1", "title");
      },
      `3 ändringar väntar fortfarande på att skickas.${later}`,
    ],
    ["an attachment waiting for upload", () => attachment("b2", ["task", "t1"]), `1 bilaga väntar fortfarande på att laddas upp.${later}`],
    [
      "a Planner task with unsent edits",
      () => task("t8", { origin: "planner", planner_task_id: "pt8", planner_dirty: 1 }),
      `1 uppgift från Planner har ändringar som ännu inte skickats dit.${later}`,
    ],
    [
      "a post not yet sent to Planner",
      () => comment("c2", "t1", { planner_dirty: 1 }),
      `1 inlägg väntar fortfarande på att skickas till Planner.${later}`,
    ],
    [
      "files and Planner links still to remove in the cloud",
      async () => {
        await insert("cloud_deletions", { id: "d1", drive_id: "dr", item_id: "it", queued_at: NOW });
        await insert("planner_reference_removals", { id: "r1", planner_task_id: "pt", url: "https://x.example/a", queued_at: NOW });
      },
      `2 borttagningar i molnet väntar fortfarande på att göras.${later}`,
    ],
  ])("%s", async (_what, unsent, text) => {
    const file = await fullDatabase();
    await unsent();
    const before = await snapshot();
    const log = await logMessages();
    await expect(rebuildDatabase(leavesQueue)).rejects.toEqual(new RebuildRefused(text));
    expect(await snapshot()).toEqual(before);
    expect(await logMessages()).toEqual([...log, "Bygger om den lokala databasen"]);
    expect(existsSync(file)).toBe(true);
  });

  it("a push that fails ends the rebuild with its failure", async () => {
    await fullDatabase();
    const before = await snapshot();
    const failing: RebuildSteps = { push: () => Promise.reject(new Error("backend svarar inte")) };
    await expect(rebuildDatabase(failing)).rejects.toThrow("backend svarar inte");
    expect(await snapshot()).toEqual(before);
  });

  it("a change written by the other window after the checks makes it a refusal", async () => {
    await fullDatabase();
    const before = await snapshot();
    await withWriteBetween(
      host,
      "INSERT INTO change_queue (change_id, entity_type, entity_id, field, value, occurred_at) VALUES ('sen', 'task', 't1', 'title', 'x', $1)",
      [NOW],
      () => expect(rebuildDatabase(leavesQueue)).rejects.toEqual(
        new RebuildRefused("1 ändring väntar fortfarande på att skickas. Databasen lämnas orörd — försök igen när synken går fram."),
      ),
    );
    const after = await snapshot();
    expect(after.change_queue).toHaveLength(1);
    expect({ ...after, change_queue: [] }).toEqual(before);
  });

  it("a sync pass that keeps the lock past the waits makes it a refusal", async () => {
    await fullDatabase();
    await queued("task", "t1", "title");
    const before = await snapshot();
    const log = await logMessages();
    const steps = {} as SyncSteps;
    const engine = createSyncEngine(steps);
    let release = () => {};
    const pass = engine.withSyncLock(() => new Promise<void>((resolve) => (release = resolve)));
    vi.useFakeTimers({ now: new Date(NOW), toFake: ["Date", "setTimeout"] });
    const pushed = vi.fn(acknowledges.push);
    const rebuild = rebuildUnderLock(engine.withSyncLock, { push: pushed });
    const outcome = expect(rebuild).rejects.toEqual(new RebuildRefused(REBUILD_BUSY_TEXT));
    await vi.advanceTimersByTimeAsync(40 * 250);
    await outcome;
    vi.useRealTimers();
    release();
    await pass;
    expect(pushed).not.toHaveBeenCalled();
    expect(await snapshot()).toEqual(before);
    expect(await logMessages()).toEqual(log);
  });
});

describe("a rebuild", () => {
  it("that fails part-way leaves every table as it was", async () => {
    const file = await fullDatabase();
    const before = await snapshot();
    // "tags" comes tenth: by then nine tables are empty inside the transaction.
    await sql("CREATE TRIGGER vagrar_tagg BEFORE DELETE ON tags BEGIN SELECT RAISE(ABORT, 'taggen får inte tas bort'); END");
    try {
      await expect(rebuildDatabase(acknowledges)).rejects.toThrow("taggen får inte tas bort");
    } finally {
      await sql("DROP TRIGGER vagrar_tagg");
    }
    expect(await snapshot()).toEqual(before);
    expect(existsSync(file)).toBe(true);
    expect(await getDeviceId()).toBe(HERE);
  });

  it("empties the synced tables and the store, keeps the log and the other settings, and makes a new device", async () => {
    await fullDatabase();
    await queued("task", "t1", "title");
    expect(await getDeviceId()).toBe(HERE);
    const log = await logMessages();
    await rebuildUnderLock(createSyncEngine({} as SyncSteps).withSyncLock, acknowledges);
    for (const table of REBUILD_TABLES) expect(await rows(`SELECT * FROM ${table}`), table).toEqual([]);
    const settings = await rows<{ key: string; value: string }>("SELECT key, value FROM settings ORDER BY key");
    expect(settings.map((r) => r.key).filter((key) => (REBUILD_SETTINGS as readonly string[]).includes(key))).toEqual([]);
    expect(settings.map((r) => [r.key, r.value])).toEqual(expect.arrayContaining(KEPT_SETTINGS));
    await settle();
    expect(await logMessages()).toEqual([...log, "Bygger om den lokala databasen", "Databasen är tom — synken bygger upp den igen"]);
    expect(readdirSync(join(host.dataDir, "attachments")).filter((name) => !name.startsWith("."))).toEqual([]);
    const fresh = await getDeviceId();
    expect(fresh).not.toBe(HERE);
    expect(fresh).toMatch(/^[0-9a-f-]{36}$/);
  });
});
