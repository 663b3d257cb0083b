// The shell's services as the pages call them: the grant refuses what neither
// page may do, the opener keeps to its addresses and folder, start at log-on
// writes and removes its desktop entry, the panel's page sizes its own window,
// and alert() and confirm() show native dialogs without blocking the page.
// One app, started without switches.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, realpathSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { startApp } from "./lib/app.mjs";
import { desktopGroups, execArguments } from "./lib/desktop_entry.mjs";
import { becomes, inWindow, invoke, invokeOk } from "./lib/page.mjs";
import { sleep, waitFor } from "./lib/wait.mjs";
import { shownDialogs, shownWindows, typeInto, windowGeometry } from "./lib/xtools.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const IDENTIFIER = "se.vardekora.vimra";
const PANEL_TITLE = "Vimra — snabbinmatning";

const refused = (operation) => ({ error: `åtkomst nekad: ${operation} är inte tillåten` });

test("the shell's services from both pages", { timeout: 120_000 }, async (t) => {
  const xvfb = await startXvfb();
  let app;
  try {
    // A file manager that the session bus starts on demand and that never
    // answers, as a slow one would.
    app = await startApp({
      display: xvfb.display,
      busServices: { "org.freedesktop.FileManager1": "/bin/sleep 10" },
    });
    const { session } = app;
    const { main, panel } = await app.mainAndPanel();
    await inWindow(session, panel, () => app.waitUntilReady());

    // A test build has its own identifier, and so its own folders.
    const identifier = (await invokeOk(session, "is_test_instance")) ? `${IDENTIFIER}.test` : IDENTIFIER;

    await t.test("operations outside the grant are refused in both windows", async () => {
      for (const [label, handle] of [["main", main], ["quickentry", panel]]) {
        await inWindow(session, handle, async () => {
          for (const operation of ["process:exit", "window:show", "global-shortcut:register"])
            assert.deepEqual(await invoke(session, operation), refused(operation), `${operation} in ${label}`);
          // Granted, but nothing here carries it out: a different answer.
          assert.deepEqual(
            await invoke(session, "menu:new"),
            { error: "menu:new stöds inte på den här plattformen" },
            `menu:new in ${label}`,
          );
        });
      }
    });

    await t.test("the application names its version and identifier", async () => {
      assert.equal(await invokeOk(session, "app:version"), "2.0.0");
      assert.equal(await invokeOk(session, "app:identifier"), identifier);
    });

    await t.test("the opener declines other addresses and files outside the attachments", async () => {
      for (const url of ["file:///etc/passwd", "javascript:alert(1)"])
        assert.deepEqual(await invoke(session, "opener:open_url", { url }), {
          error: `adressen får inte öppnas: ${url}`,
        });

      const attachments = join(app.env.XDG_DATA_HOME, identifier, "attachments");
      mkdirSync(attachments, { recursive: true });
      const link = join(attachments, "kvitto.pdf");
      symlinkSync("/etc/passwd", link);
      const escaping = join(attachments, "..", "..", "..", "..", "..", "etc", "passwd");
      // A link is judged by where it leads.
      for (const path of ["/etc/passwd", escaping, link])
        assert.deepEqual(await invoke(session, "opener:open_path", { path }), {
          error: `filen får inte öppnas: ${path}`,
        });
    });

    await t.test("showing a file in its folder keeps the windows answering while the file manager waits", async () => {
      const saved = await invokeOk(session, "save_attachment_bytes", { base64Data: "eA==", filename: "visa.txt" });
      const timing = await session.executeAsync(
        `const [path, done] = arguments;
         const shell = window.__SHELL__;
         const started = performance.now();
         const since = () => Math.round(performance.now() - started);
         const revealed = shell.invoke("opener:reveal_item_in_dir", { path }).then(since, since);
         const other = shell.invoke("is_test_instance").then(since);
         Promise.all([revealed, other]).then(([revealed, other]) => done({ revealed, other }));`,
        saved.path,
      );
      assert.ok(timing.revealed >= 2_000, `answered after ${timing.revealed} ms: the file manager was not waited for`);
      assert.ok(timing.other < 1_000, `the next call was answered after ${timing.other} ms`);
    });

    await t.test("set_theme keeps to main's title bar: the pages still read the system's preference", async () => {
      const prefersDark = () => session.execute('return matchMedia("(prefers-color-scheme: dark)").matches;');
      const inBoth = async () => [await prefersDark(), await inWindow(session, panel, prefersDark)];
      const system = await inBoth();
      for (const dark of [!system[0], system[0], !system[0]]) {
        assert.equal(await invokeOk(session, "set_theme", { dark }), null);
        // A changed preference would reach the pages within a frame or two.
        await sleep(300);
        assert.deepEqual(await inBoth(), system, `after set_theme with dark ${dark}`);
      }
    });

    await t.test("start at log-on writes its desktop entry and removes it again", async () => {
      const file = join(app.env.XDG_CONFIG_HOME, "autostart", `${identifier}.desktop`);
      assert.equal(await invokeOk(session, "autostart:is_enabled"), false);

      assert.equal(await invokeOk(session, "autostart:enable"), null);
      assert.equal(await invokeOk(session, "autostart:is_enabled"), true);
      const entry = desktopGroups(readFileSync(file, "utf8"))["Desktop Entry"];
      assert.ok(entry, `no [Desktop Entry] group in ${file}`);
      assert.equal(entry.Type, "Application");
      assert.deepEqual(execArguments(entry.Exec), [realpathSync(app.bin), "--autostart"]);

      assert.equal(await invokeOk(session, "autostart:disable"), null);
      assert.equal(existsSync(file), false, `${file} is still there`);
      assert.equal(await invokeOk(session, "autostart:is_enabled"), false);
    });

    await t.test("the panel's page sets the size of its own window", async () => {
      await invokeOk(session, "open_quick_entry");
      await inWindow(session, panel, async () => {
        await becomes(session, "visible", "the panel to be shown");
        const shown = await windowGeometry(xvfb.display, PANEL_TITLE);
        assert.equal(shown.mapState, "IsViewable");
        // It opens at its configured size, 616 × 160, and its page then fits
        // the height to the panel on its first frame, which may already be
        // over: either height is right, the width is always 616.
        const fitted = await session.execute(`
          const padding = parseFloat(getComputedStyle(document.querySelector(".panel-bakgrund")).paddingBottom) || 0;
          return Math.ceil(document.querySelector(".panel").getBoundingClientRect().bottom + window.scrollY) + padding;`);
        assert.equal(shown.width, 616, "the panel's width");
        assert.ok([160, fitted].includes(shown.height), `the panel's height ${shown.height}: neither 160 nor the page's ${fitted}`);

        assert.equal(await invokeOk(session, "window:set_size", { width: 616, height: 240 }), null);
        // GTK resizes on its next layout pass.
        const wanted = { width: 616, height: 240 };
        await waitFor(
          async () => {
            const size = await invokeOk(session, "window:inner_size");
            return size.width === wanted.width && size.height === wanted.height && size;
          },
          { timeoutMs: 5_000, what: "window:inner_size to report 616×240" },
        );
        await waitFor(
          async () => {
            const viewport = await session.execute("return [window.innerWidth, window.innerHeight];");
            return viewport[0] === wanted.width && viewport[1] === wanted.height;
          },
          { timeoutMs: 5_000, what: "the page's viewport to be 616×240" },
        );
        const grown = await waitFor(
          async () => {
            const g = await windowGeometry(xvfb.display, PANEL_TITLE);
            return g.width === wanted.width && g.height === wanted.height && g;
          },
          { timeoutMs: 5_000, what: `the X window "${PANEL_TITLE}" to be 616×240` },
        );
        assert.equal(grown.id, shown.id, "the same X window");

        // And back down again: the page fits the panel to its content both ways.
        await invokeOk(session, "window:set_size", { width: 616, height: 120 });
        await waitFor(
          async () => {
            const g = await windowGeometry(xvfb.display, PANEL_TITLE);
            return g.width === 616 && g.height === 120 && g;
          },
          { timeoutMs: 5_000, what: `the X window "${PANEL_TITLE}" to shrink to 616×120` },
        );
      });
      // Main keeps its own size.
      assert.notDeepEqual(await invokeOk(session, "window:inner_size"), { width: 616, height: 240 });
      await invokeOk(session, "close_panel", { label: "quickentry" });
    });

    // Main's own X window, which its dialogs belong to. The dialogs carry
    // the product name as their title too.
    const mainWindow = async () => {
      const shown = await shownWindows(xvfb.display, app.pid);
      const found = shown.filter((w) => w.type === "NORMAL" && w.title === "Vimra");
      assert.equal(found.length, 1, `main among ${JSON.stringify(shown)}`);
      return found[0].id;
    };

    const oneDialog = (what) =>
      waitFor(
        async () => {
          const dialogs = await shownDialogs(xvfb.display, app.pid);
          if (dialogs.length > 1) throw new Error(`${dialogs.length} dialogs are shown`);
          return dialogs[0];
        },
        { timeoutMs: 10_000, what },
      );

    const noDialog = (what) =>
      waitFor(async () => (await shownDialogs(xvfb.display, app.pid)).length === 0, { timeoutMs: 10_000, what });

    // Runs `task`, then dismisses any dialog a failed check left open, so
    // that the next check starts without one.
    const leavingNoDialog = async (task) => {
      try {
        return await task();
      } finally {
        for (const dialog of await shownDialogs(xvfb.display, app.pid).catch(() => []))
          await typeInto(xvfb.display, dialog.id, ["Escape"]).catch(() => {});
      }
    };

    // Asks confirm() in main, answers the question with `keys` and resolves
    // with how the page's Promise settled.
    const confirmAnswered = (keys) =>
      leavingNoDialog(async () => {
        const owner = await mainWindow();
        const asked = await session.execute(`
          const answer = window.confirm("Radera?");
          const kept = (window.__e2eConfirm = { state: "väntar" });
          if (answer && typeof answer.then === "function")
            answer.then((value) => Object.assign(kept, { state: "svar", value }),
                        (error) => Object.assign(kept, { state: "fel", error: String(error) }));
          return { promise: answer instanceof Promise, state: kept.state };`);
        assert.deepEqual(asked, { promise: true, state: "väntar" }, "confirm() returned before any answer");

        const dialog = await oneDialog("the question to be shown");
        assert.equal(dialog.title, "Vimra");
        assert.equal(dialog.transientFor, owner, "the question belongs to main");
        // Still open, so still unanswered.
        assert.deepEqual(await session.execute("return window.__e2eConfirm;"), { state: "väntar" });

        await typeInto(xvfb.display, dialog.id, keys);
        const settled = await waitFor(
          async () => {
            const kept = await session.execute("return window.__e2eConfirm;");
            return kept.state !== "väntar" && kept;
          },
          { timeoutMs: 10_000, what: "confirm()'s Promise to settle" },
        );
        await noDialog("the question to close");
        return settled;
      });

    await t.test("confirm() returns a Promise that OK resolves to true", async () => {
      await becomes(session, "visible", "main to be shown");
      // The question opens with the focus on Avbryt, where Return would
      // cancel. OK is the right-hand button: moving right reaches it from
      // either button and stops there.
      assert.deepEqual(await confirmAnswered(["Right", "Right", "space"]), { state: "svar", value: true });
    });

    await t.test("confirm() resolves to false when the question is dismissed", async () => {
      assert.deepEqual(await confirmAnswered(["Escape"]), { state: "svar", value: false });
    });

    await t.test("alert() returns at once and leaves its message box open", () =>
      leavingNoDialog(async () => {
        const owner = await mainWindow();
        assert.equal(await session.execute('return typeof window.alert("Hej");'), "undefined");
        const dialog = await oneDialog("the message box to be shown");
        assert.equal(dialog.title, "Vimra");
        assert.equal(dialog.transientFor, owner, "the message box belongs to main");
        // The page goes on while the box is open.
        assert.equal(await session.execute("return document.documentElement.dataset.ready;"), "true");
        await typeInto(xvfb.display, dialog.id, ["Escape"]);
        await noDialog("the message box to close");
      }),
    );
  } finally {
    try {
      await app?.stop();
    } finally {
      await xvfb.stop();
    }
  }
});
