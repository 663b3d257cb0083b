// @vitest-environment happy-dom
// The colour mode against the real settings table (bridge host): what each
// window shows, when the main window hands the theme to the title bar and to
// the other window, and what a change of the desktop's preference does.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startBridgeHost, type BridgeHost } from "../bridge/host";
import { fakeColorScheme, freshPage } from "../test/pageModules";
import { PASS, recordingTransport, type RecordingTransport } from "../test/recordingTransport";

let host: BridgeHost;
let panelHeard: unknown[];
let stopPanel: () => void;

beforeAll(async () => {
  host = await startBridgeHost();
});
afterAll(() => host?.close());

// Events a call causes reach the pages before that call's answer, and the
// host answers this command only after the calls before it.
const settled = () => host.transport("main").invoke("is_test_instance");

beforeEach(async () => {
  await settled();
  panelHeard = [];
  stopPanel = host.transport("quickentry").listen("farglage", (e) => panelHeard.push(e.payload));
  const html = document.documentElement;
  delete html.dataset.theme;
});

/** The page of the test before: it goes away, as a page does, before the next one starts. */
let page: RecordingTransport | null = null;

afterEach(() => {
  stopPanel();
  page?.close();
  page = null;
});

async function storeMode(value: string | null): Promise<void> {
  const main = host.transport("main");
  await main.invoke("sql:load", { db: "sqlite:vimra.db" });
  await main.invoke("sql:execute", { db: "sqlite:vimra.db", query: "DELETE FROM settings WHERE key = 'ui.farglage'", values: [] });
  if (value !== null)
    await main.invoke("sql:execute", {
      db: "sqlite:vimra.db",
      query: "INSERT INTO settings (key, value, updated_at) VALUES ('ui.farglage', $1, '2026-01-01T00:00:00Z')",
      values: [value],
    });
}

async function storedMode(): Promise<unknown> {
  const rows = (await host.transport("main").invoke("sql:select", {
    db: "sqlite:vimra.db",
    query: "SELECT value FROM settings WHERE key = 'ui.farglage'",
    values: [],
  })) as { value: string }[];
  return rows[0]?.value ?? null;
}

/** The main window's page: returns its recorded transport and the theme module. */
async function mainWindow(overrides = {}) {
  document.documentElement.dataset.fonster = "main";
  const transport = recordingTransport(host.transport("main"), overrides);
  page = transport;
  await freshPage(transport);
  return { transport, theme: await import("./theme") };
}

const themeCalls = (t: RecordingTransport) => t.calls.filter((c) => c.cmd === "set_theme").map((c) => c.args);
const shown = () => document.documentElement.dataset.theme ?? null;

describe("the main window", () => {
  it.each([
    ["missing", null, false, "system", "light"],
    ["missing, on a dark desktop", null, true, "system", "dark"],
    ["unknown (blue)", "blue", false, "system", "light"],
    ["light", "light", true, "light", "light"],
    ["dark", "dark", false, "dark", "dark"],
  ])("with the mode %s shows and announces the resolved theme", async (_, stored, desktopDark, mode, theme) => {
    await storeMode(stored);
    fakeColorScheme(desktopDark);
    const { transport, theme: module } = await mainWindow();

    await module.initTheme();

    expect(module.currentThemeSetting()).toBe(mode);
    expect(shown()).toBe(theme);
    expect(themeCalls(transport)).toEqual([{ dark: theme === "dark" }]);
    await settled();
    expect(panelHeard).toEqual([theme]);
  });

  it("follows the desktop while the mode is system: itself, the title bar and the other window", async () => {
    await storeMode(null);
    const desktop = fakeColorScheme(false);
    const { transport, theme } = await mainWindow();
    await theme.initTheme();

    desktop.set(true);
    await settled();
    expect(shown()).toBe("dark");
    desktop.set(false);
    await settled();
    expect(shown()).toBe("light");
    expect(themeCalls(transport)).toEqual([{ dark: false }, { dark: true }, { dark: false }]);
    await settled();
    expect(panelHeard).toEqual(["light", "dark", "light"]);
  });

  it("takes the desktop's preference from the shell over the engine's, follows it once per change and only in system", async () => {
    await storeMode(null);
    fakeColorScheme(false);
    const { transport, theme } = await mainWindow();
    await theme.initTheme();
    expect(shown()).toBe("light");

    // A desktop whose dark style the engine does not see (its GTK theme stays light).
    await host.transport("main").emit("system-farglage", "dark");
    await settled();
    expect(shown()).toBe("dark");
    // The shell repeats the preference after each set_theme: heard again, nothing more happens.
    await host.transport("main").emit("system-farglage", "dark");
    await host.transport("main").emit("system-farglage", "okänd");
    await settled();
    expect(themeCalls(transport)).toEqual([{ dark: false }, { dark: true }]);
    expect(panelHeard).toEqual(["light", "dark"]);

    await theme.setThemeSetting("light");
    await host.transport("main").emit("system-farglage", "light");
    await host.transport("main").emit("system-farglage", "dark");
    await settled();
    expect(shown()).toBe("light");
    await theme.setThemeSetting("system");
    expect(shown()).toBe("dark");
  });

  it("ignores the desktop once the user has chosen, and follows it again after choosing system", async () => {
    await storeMode("light");
    const desktop = fakeColorScheme(false);
    const { transport, theme } = await mainWindow();
    await theme.initTheme();

    desktop.set(true);
    expect(shown()).toBe("light");
    expect(themeCalls(transport)).toEqual([{ dark: false }]);

    await theme.setThemeSetting("system");
    expect(shown()).toBe("dark");
    expect(await storedMode()).toBe("system");
    desktop.set(false);
    expect(shown()).toBe("light");
  });

  it("a choice shows at once in both windows and the title bar, then is stored", async () => {
    await storeMode(null);
    fakeColorScheme(false);
    const { transport, theme } = await mainWindow();
    await theme.initTheme();
    const seen: string[] = [];
    const stop = theme.watchThemeSetting((mode) => seen.push(mode));

    await theme.setThemeSetting("dark");
    stop();

    expect(shown()).toBe("dark");
    expect(themeCalls(transport)).toEqual([{ dark: false }, { dark: true }]);
    await settled();
    expect(panelHeard).toEqual(["light", "dark"]);
    expect(await storedMode()).toBe("dark");
    expect(seen).toEqual(["dark"]);
  });

  it("a title bar that cannot be coloured changes nothing in the page", async () => {
    await storeMode("dark");
    fakeColorScheme(false);
    const { theme } = await mainWindow({
      set_theme: () => {
        throw "fönstret finns inte längre";
      },
    });
    await theme.initTheme();
    expect(shown()).toBe("dark");
    await settled();
    expect(panelHeard).toEqual(["dark"]);
  });

  it("a mode that cannot be read leaves the dark default, the mode system and no watch on the desktop", async () => {
    await storeMode("light");
    const desktop = fakeColorScheme(false);
    const { transport, theme } = await mainWindow({
      "sql:select": (args: Record<string, unknown> | undefined) => {
        if (JSON.stringify(args?.values) === '["ui.farglage"]') throw "database is locked";
        return PASS;
      },
    });
    await expect(theme.initTheme()).rejects.toBe("database is locked");
    desktop.set(true);
    desktop.set(false);
    expect(shown()).toBeNull();
    expect(theme.currentThemeSetting()).toBe("system");
    expect(themeCalls(transport)).toEqual([]);
    await settled();
    expect(panelHeard).toEqual([]);
  });
});

describe("the quick-entry window", () => {
  async function panelWindow() {
    document.documentElement.dataset.fonster = "quickentry";
    const transport = recordingTransport(host.transport("quickentry"));
    page = transport;
    await freshPage(transport);
    return { transport, theme: await import("./theme") };
  }

  it("follows the main window's announcements, and never colours the title bar or announces", async () => {
    await storeMode("dark");
    const desktop = fakeColorScheme(false);
    const { transport, theme } = await panelWindow();
    await theme.initTheme();
    expect(shown()).toBe("dark");

    await host.transport("main").emit("farglage", "light");
    expect(shown()).toBe("light");
    await host.transport("main").emit("farglage", "blå");
    expect(shown()).toBe("light");
    desktop.set(true);
    expect(shown()).toBe("light");
    expect(transport.commands()).toEqual([]);
    await settled();
    expect(panelHeard).toEqual(["light", "blå"]);
  });

  it("an announcement heard while it reads the mode wins over the mode it read", async () => {
    await storeMode("dark");
    fakeColorScheme(false);
    let letThrough: () => void = () => {};
    const held = new Promise<void>((resolve) => (letThrough = resolve));
    const panel = host.transport("quickentry");
    document.documentElement.dataset.fonster = "quickentry";
    await freshPage({
      ...panel,
      label: "quickentry",
      invoke: async (cmd, args) => {
        if (cmd === "sql:select") await held;
        return panel.invoke(cmd, args);
      },
    });
    const theme = await import("./theme");
    const started = theme.initTheme();
    await host.transport("main").emit("farglage", "light");
    letThrough();
    await started;
    expect(shown()).toBe("light");
  });
});
