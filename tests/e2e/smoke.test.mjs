// The real executable on a private X display, driven through WebKitWebDriver:
// both windows come up with the embedded page, the bridge answers, and a
// second start hands over to the running instance.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { startApp } from "./lib/app.mjs";
import { waitFor } from "./lib/wait.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

// Output lines that mean the app or its page went wrong: page errors and
// warnings (WebKit writes them as "CONSOLE [JS|NETWORK|...] ERROR ..."), the
// shell's own warnings, and GLib/GTK criticals and warnings.
const TROUBLE = [/\bCONSOLE (\w+ )?(ERROR|WARN)/, /\[varning\]/, /-(CRITICAL|WARNING) \*\*/];

// Calls a bridge command and reports how its Promise settled.
const INVOKE = `
  const [command, done] = arguments;
  window.__SHELL__.invoke(command).then(
    (value) => done({ value }),
    (error) => done({ error }));
`;

const visibility = (session) => session.execute("return document.visibilityState;");

const becomes = (session, state, what) =>
  waitFor(
    async () => {
      const now = await visibility(session);
      if (now !== state) throw new Error(`visibilityState is "${now}"`);
      return true;
    },
    { timeoutMs: 10_000, what },
  );

// One app for all checks, in this order: starting it is what takes the time,
// and the second start hides and shows main, so it comes late.
test("Vimra started under WebDriver", { timeout: 120_000 }, async (t) => {
  const xvfb = await startXvfb();
  let app;
  try {
    app = await startApp({ display: xvfb.display });
    const { session } = app;

    await t.test("main shows the page from the embedded files in a secure context", async () => {
      await app.waitUntilReady();
      const page = await session.execute(`return {
        href: location.href,
        window: document.documentElement.dataset.fonster,
        secure: window.isSecureContext,
        subtle: typeof crypto.subtle === "object" && crypto.subtle !== null,
      };`);
      assert.deepEqual(page, { href: "app://localhost/index.html", window: "main", secure: true, subtle: true });
    });

    await t.test("both windows exist, each with its own page, and only main is shown", async () => {
      const start = await session.windowHandle();
      const windows = await app.windowsByLabel();
      assert.equal(windows.get("main"), start, "the session starts in main");
      const { panel } = await app.mainAndPanel();
      windows.set("quickentry", panel);

      const shown = { main: "visible", quickentry: "hidden" };
      try {
        for (const [label, handle] of windows) {
          await session.switchToWindow(handle);
          await app.waitUntilReady();
          assert.equal(await session.url(), "app://localhost/index.html");
          assert.equal(await session.execute("return document.documentElement.dataset.fonster;"), label);
          await becomes(session, shown[label], `${label} to be ${shown[label]}`);
        }
      } finally {
        await session.switchToWindow(start);
      }
    });

    await t.test("the bridge answers a known command and declines an unknown one", async () => {
      assert.deepEqual(await session.executeAsync(INVOKE, "show_main_window"), { value: null });
      assert.deepEqual(await session.executeAsync(INVOKE, "Show_main_window"), {
        error: "kommandot Show_main_window finns inte",
      });
    });

    await t.test("the page's first database load created vimra.db with every migration of the source", async () => {
      const versions = await session.executeAsync(`
        const done = arguments[0];
        const shell = window.__SHELL__;
        shell.invoke("sql:load", { db: "sqlite:vimra.db" })
          .then(() => shell.invoke("sql:select", {
            db: "sqlite:vimra.db",
            query: "SELECT version FROM _migrations WHERE success = 1 ORDER BY version",
            values: [],
          }))
          .then((rows) => done(rows.map((r) => r.version)), (error) => done({ error }));
      `);
      // The migrations the program carries are the source's, numbered from 1 on.
      const files = readdirSync(new URL("../../migrations/", import.meta.url)).filter((f) => f.endsWith(".sql"));
      assert.ok(files.length >= 12);
      assert.deepEqual(versions, files.map((_, i) => i + 1));
    });

    await t.test("a second start is reported without its arguments or folder and brings main back", async () => {
      assert.deepEqual(await session.executeAsync(INVOKE, "hide_main_window"), { value: null });
      await becomes(session, "hidden", "main to be hidden");

      const cwd = join(app.folders.root, "arbetsmapp åäö");
      mkdirSync(cwd);
      const args = ["åäö test", "--autostart"];
      const second = await app.startAgain(args, { cwd });
      assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.stderr);

      const prefix = "[andra start] ";
      const line = await app.stderr.waitForLine((l) => l.startsWith(prefix), {
        timeoutMs: 10_000,
        what: "the running instance to report the second start",
      });
      // What it brought is counted, never printed: the output can reach the journal.
      assert.equal(line, `${prefix}${args.length + 1} argument`);

      await becomes(session, "visible", "main to be shown again");
    });

    await t.test("the app is still running and wrote no warnings or errors", () => {
      assert.ok(app.isRunning(), "the app process has ended");
      const lines = [...app.stdout.lines(), ...app.stderr.lines()];
      const trouble = lines.filter((l) => TROUBLE.some((re) => re.test(l)));
      // Plain Xvfb has no tray host: the one line that says so is expected.
      const tray = trouble.filter((l) => l.startsWith("[varning] ikonen i systemfältet syns inte: "));
      assert.equal(tray.length, 1, "one line about the missing tray host");
      assert.deepEqual(trouble.filter((l) => !tray.includes(l)), []);
    });
  } finally {
    try {
      await app?.stop();
    } finally {
      await xvfb.stop();
    }
  }
});
