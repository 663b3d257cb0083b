// @vitest-environment happy-dom
// The page's start-up against the real native side (bridge host): the steps
// and their order, when the main window is shown, the one-time rewrite of
// saved filters, and what a failure leaves behind. The shell's start switches
// (start_forval, started_by_system) are answered by the test; everything
// else, the database included, is the real thing.

import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startBridgeHost, type BridgeHost } from "../bridge/host";
import { fakeColorScheme, freshPage } from "../test/pageModules";
import { PASS, recordingTransport, type Override } from "../test/recordingTransport";

const DB = "sqlite:vimra.db";
const AT = "2026-01-01T00:00:00Z";
let host: BridgeHost;

beforeAll(async () => {
  host = await startBridgeHost();
  await host.transport("main").invoke("sql:load", { db: DB });
});
afterAll(() => host?.close());

async function sql(query: string, values: unknown[] = []): Promise<void> {
  await host.transport("main").invoke("sql:execute", { db: DB, query, values });
}

async function rows<T>(query: string, values: unknown[] = []): Promise<T[]> {
  return (await host.transport("main").invoke("sql:select", { db: DB, query, values })) as T[];
}

const setting = async (key: string) => (await rows<{ value: string }>("SELECT value FROM settings WHERE key = $1", [key]))[0]?.value ?? null;
const store = (key: string, value: string) =>
  sql("INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, $3) ON CONFLICT (key) DO UPDATE SET value = excluded.value", [key, value, AT]);

type LogRow = { level: string; area: string; message: string; data: string | null };
const log = () => rows<LogRow>("SELECT level, area, message, data FROM app_log ORDER BY seq");

beforeEach(async () => {
  for (const table of ["settings", "app_log", "filters", "projects", "areas", "tags", "change_queue", "field_clock"]) {
    await sql(`DELETE FROM ${table}`);
  }
  fakeColorScheme(false);
  delete document.documentElement.dataset.theme;
});

interface Start {
  label?: string;
  forval?: string | null;
  bySystem?: boolean;
  overrides?: Record<string, Override>;
}

/** Loads a fresh page in the window and runs its start-up to the end; the bridge calls it made. */
async function start({ label = "main", forval = null, bySystem = false, overrides = {} }: Start = {}) {
  document.documentElement.dataset.fonster = label;
  const transport = recordingTransport(host.transport(label), {
    start_forval: () => forval,
    started_by_system: () => bySystem,
    ...overrides,
  });
  await freshPage(transport);
  const { startUp } = await import("./startUp");
  // Only the main window's script carries the main window's own steps.
  const steps = label === "main" ? await import("./mainStartUp") : undefined;
  await startUp(label, "linux", steps);
  return transport;
}

/** Waits for the log lines the start wrote (they are queued), then returns them without their level. */
async function logged(count: number): Promise<LogRow[]> {
  return vi.waitFor(async () => {
    const lines = await log();
    if (lines.length < count) throw new Error(`${lines.length} log lines`);
    return lines;
  }, { timeout: 5000 });
}

describe("start-up in the main window", () => {
  it("asks for what it reads and registers the shortcut at once, applies the theme, shows the window, then has the panel made and logs the start", async () => {
    await store("sync.device_id", "enhet-här");
    const transport = await start();

    const commands = transport.commands();
    expect(commands.slice(0, 3)).toEqual(["start_forval", "started_by_system", "quick_entry_shortcut_default"]);
    expect([...commands].sort()).toEqual(
      ["event:emit", "prepare_quick_entry", "quick_entry_shortcut_default", "set_quick_entry_shortcut", "set_theme", "show_main_window", "start_forval", "started_by_system"],
    );
    // A press of the shortcut in the first moments must find it taken.
    expect(commands.indexOf("set_quick_entry_shortcut")).toBeLessThan(commands.indexOf("show_main_window"));
    expect(commands.indexOf("set_theme")).toBeLessThan(commands.indexOf("show_main_window"));
    expect(commands.at(-1)).toBe("prepare_quick_entry");
    const lines = await logged(2);
    // The headless shell has no global shortcut service, so registering fails.
    const warning = lines.find((l) => l.level === "warn");
    expect(warning).toMatchObject({ level: "warn", area: "installningar", message: "Genvägen för snabbinmatningen gick inte att registrera" });
    expect(JSON.parse(warning!.data!)).toMatchObject({ genväg: "Control+Alt+Space" });
    expect(lines.find((l) => l.level === "info")).toEqual({
      level: "info",
      area: "app",
      message: "Vimra startar",
      data: JSON.stringify({ plattform: "linux", enhet: "enhet-här" }),
    });
  });

  it("registers a stored shortcut instead of the default, and no shortcut for a stored empty text", async () => {
    await store("genvag.snabbinmatning", "Control+Shift+KeyK");
    const accepted = { set_quick_entry_shortcut: () => null };
    let transport = await start({ overrides: accepted });
    expect(transport.calls.filter((c) => c.cmd === "set_quick_entry_shortcut").map((c) => c.args)).toEqual([
      { accelerator: "Control+Shift+KeyK" },
    ]);
    await store("genvag.snabbinmatning", "");
    transport = await start({ overrides: accepted });
    expect(transport.commands()).not.toContain("set_quick_entry_shortcut");
  });

  it.each([
    ["a start from the desktop", null, false, null, true],
    ["--ny-inkorg", "inbox", false, null, false],
    ["--ny-idag", "today", false, null, false],
    ["a start at log-on, minimised", null, true, "1", false],
    ["a start at log-on, not minimised", null, true, "0", true],
    ["a start at log-on, setting absent", null, true, null, true],
    ["a start from the desktop with minimised on", null, false, "1", true],
  ])("%s: shown = %s", async (_, forval, bySystem, minimised, shown) => {
    if (minimised !== null) await store("ui.minimerad-vid-start", minimised);
    const transport = await start({ forval, bySystem });
    expect(transport.commands().includes("show_main_window")).toBe(shown);
    // The minimised setting is read only for a start at log-on.
    const asked = transport.calls.some((c) => JSON.stringify(c.args?.values) === '["ui.minimerad-vid-start"]');
    expect(asked).toBe(bySystem && forval === null);
  });

  it("shows the window with its first picture, and has the panel made and logs the start once that is on the screen and a first action's code is in", async () => {
    document.documentElement.dataset.fonster = "main";
    const transport = recordingTransport(host.transport("main"), { start_forval: () => null, started_by_system: () => false });
    await freshPage(transport);
    const { startUp } = await import("./startUp");
    const steps = await import("./mainStartUp");
    let drawn!: () => void;
    let onScreen!: () => void;
    let actionsIn!: () => void;
    const done = startUp("main", "linux", {
      ...steps,
      firstPicture: () => new Promise<void>((resolve) => (drawn = resolve)),
      afterFirstPicture: () => new Promise<void>((resolve) => (onScreen = resolve)),
      afterFirstActions: () => new Promise<void>((resolve) => (actionsIn = resolve)),
    });
    await vi.waitFor(() => expect(transport.commands()).toContain("set_theme"));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(transport.commands()).not.toContain("show_main_window");
    drawn();
    await vi.waitFor(() => expect(transport.commands()).toContain("show_main_window"));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(transport.commands()).not.toContain("prepare_quick_entry");
    expect((await log()).map((l) => l.message)).not.toContain("Vimra startar");
    onScreen();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(transport.commands()).not.toContain("prepare_quick_entry");
    actionsIn();
    await done;
    const commands = transport.commands();
    expect(commands.at(-1)).toBe("prepare_quick_entry");
    expect(commands.indexOf("set_quick_entry_shortcut")).toBeLessThan(commands.indexOf("show_main_window"));
    expect((await logged(2)).map((l) => l.message)).toContain("Vimra startar");
  });

  it("shows the window all the same when its first picture does not come", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let done: Promise<void> = Promise.resolve();
    try {
      document.documentElement.dataset.fonster = "main";
      const transport = recordingTransport(host.transport("main"), { start_forval: () => null, started_by_system: () => false });
      await freshPage(transport);
      const { startUp, FIRST_PICTURE_WAIT_MS } = await import("./startUp");
      const steps = await import("./mainStartUp");
      done = startUp("main", "linux", { ...steps, firstPicture: () => new Promise<void>(() => {}), afterFirstPicture: () => Promise.resolve() });
      await vi.waitFor(() => expect(transport.commands()).toContain("set_theme"));
      await vi.advanceTimersByTimeAsync(FIRST_PICTURE_WAIT_MS - 100);
      expect(transport.commands()).not.toContain("show_main_window");
      await vi.advanceTimersByTimeAsync(200);
      await vi.waitFor(() => expect(transport.commands()).toContain("show_main_window"));
    } finally {
      vi.useRealTimers();
      await done;
    }
  });

  it("rewrites saved filters to the current prefix characters once, and logs how many", async () => {
    await sql("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p1', 'Hemma', 'a0', $1, $1)", [AT]);
    await sql("INSERT INTO tags (id, name, sort_index, created_at, updated_at) VALUES ('t1', 'jobb', 'a0', $1, $1)", [AT]);
    const filter = (id: string, query: string, key: string) =>
      sql("INSERT INTO filters (id, name, query, sort_index, created_at, updated_at) VALUES ($1, $1, $2, $3, $4, $4)", [id, query, key, AT]);
    await filter("f1", "#Hemma & @jobb", "a0");
    await filter("f2", "idag", "a1");
    await filter("f3", "@jobb | #Okänt", "a2");

    await start();
    const queries = () => rows<{ id: string; query: string }>("SELECT id, query FROM filters ORDER BY id");
    expect(await queries()).toEqual([
      { id: "f1", query: "@Hemma & #jobb" },
      { id: "f2", query: "idag" },
      { id: "f3", query: "#jobb | #Okänt" },
    ]);
    expect(await setting("filter.prefixsprak")).toBe("2");
    const line = (await logged(3)).find((l) => l.message.startsWith("Sparade filter"));
    expect(line).toEqual({ level: "info", area: "app", message: "Sparade filter skrevs om till de nya prefixtecknen", data: '{"ändrade":2}' });
    // The rewrite is recorded for the user's other devices.
    expect(await rows("SELECT entity_id FROM change_queue WHERE field = 'query' ORDER BY entity_id")).toEqual([
      { entity_id: "f1" },
      { entity_id: "f3" },
    ]);

    // Never again: a filter in the old form stays as it is.
    await filter("f4", "#Hemma", "a3");
    await sql("DELETE FROM app_log");
    await start();
    expect((await queries()).at(-1)).toEqual({ id: "f4", query: "#Hemma" });
    expect((await logged(2)).map((l) => l.message)).not.toContain("Sparade filter skrevs om till de nya prefixtecknen");
  });

  it("with nothing to rewrite stores that it is done and logs nothing about it", async () => {
    await sql("INSERT INTO filters (id, name, query, sort_index, created_at, updated_at) VALUES ('f1', 'f1', 'idag', 'a0', $1, $1)", [AT]);
    await start();
    expect(await setting("filter.prefixsprak")).toBe("2");
    expect((await logged(2)).map((l) => l.message).sort()).toEqual(["Genvägen för snabbinmatningen gick inte att registrera", "Vimra startar"]);
  });

  it("a failed rewrite is logged, the start goes on, and the rewrite is tried at the next start", async () => {
    await sql("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p1', 'Hemma', 'a0', $1, $1)", [AT]);
    await sql("INSERT INTO filters (id, name, query, sort_index, created_at, updated_at) VALUES ('f1', 'f1', '#Hemma', 'a0', $1, $1)", [AT]);
    const transport = await start({
      overrides: {
        // Store writes go out as batches.
        "sql:batch": (args) => {
          const statements = (args?.statements ?? []) as { query: string }[];
          if (statements.some((s) => s.query.startsWith("UPDATE filters"))) throw "disk I/O error";
          return PASS;
        },
      },
    });
    expect(transport.commands()).toContain("show_main_window");
    expect(await setting("filter.prefixsprak")).toBeNull();
    const line = (await logged(3)).find((l) => l.message === "Kunde inte skriva om sparade filter");
    expect(line).toMatchObject({ level: "error", area: "app" });
    expect(JSON.parse(line!.data!).fel).toContain("disk I/O error");
  });

  it("settings that cannot be read: the failure is logged, the window shown, the shortcut registered, and nothing else happens", async () => {
    await sql("INSERT INTO filters (id, name, query, sort_index, created_at, updated_at) VALUES ('f1', 'f1', '#x', 'a0', $1, $1)", [AT]);
    const transport = await start({
      forval: "today",
      overrides: {
        "sql:select": (args) => {
          if (JSON.stringify(args?.values) === '["ui.farglage"]') throw "database is locked";
          return PASS;
        },
      },
    });
    expect([...transport.commands()].sort()).toEqual([
      "quick_entry_shortcut_default",
      "set_quick_entry_shortcut",
      "show_main_window",
      "start_forval",
      "started_by_system",
    ]);
    const messages = (await logged(2)).map((l) => [l.level, l.message]);
    expect(messages).toContainEqual(["error", "Starten kunde inte läsa sina inställningar"]);
    expect(messages).toContainEqual(["warn", "Genvägen för snabbinmatningen gick inte att registrera"]);
    expect(await setting("filter.prefixsprak")).toBeNull();
    expect(document.documentElement.dataset.theme).toBeUndefined();
  });
});

describe("the tidying at start", () => {
  it.each([
    ["a normal start", {}],
    ["a start whose switches cannot be read", { start_forval: () => Promise.reject("kanalen är stängd") }],
  ])("prunes the log of old entries after %s", async (_, overrides) => {
    await sql("INSERT INTO app_log (at, level, area, message) VALUES ('2020-01-01T00:00:00Z', 'info', 'app', 'gammal rad')");
    await start({ overrides });
    await vi.waitFor(
      async () => expect((await log()).map((l) => l.message)).not.toContain("gammal rad"),
      { timeout: 5000 },
    );
  });
});

describe("start-up in any other window", () => {
  it.each(["quickentry", "annat"])("in %s asks the shell for nothing and logs nothing", async (label) => {
    const transport = await start({ label });
    expect(transport.commands()).toEqual([]);
    await host.transport("main").invoke("is_test_instance");
    expect(await log()).toEqual([]);
  });

  it("the quick-entry window sets up its theme", async () => {
    await store("ui.farglage", "light");
    await start({ label: "quickentry" });
    expect(document.documentElement.dataset.theme).toBe("light");
  });
});
