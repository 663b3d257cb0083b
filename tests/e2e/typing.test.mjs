// Keys as a typist presses them: real X key presses (xdotool, through XTEST)
// into the real program, signed in against the loopback fakes, at a
// typist's pace and in bursts, from the moment "Idag" is drawn and later,
// also with the machine loaded. Nothing here waits for a field to have the
// focus before typing: the keys go out right after the key that opens it.
// Every flow ends by reading the stored rows: exactly what was typed, and no
// other task changed.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { test } from "node:test";

import { startApp } from "./lib/app.mjs";
import { windowIdByTitle } from "./lib/desktop.mjs";
import { invokeOk, waitForElement, waitForNoElement } from "./lib/page.mjs";
import { prepareSignIn, signInFromScreen } from "./lib/signin.mjs";
import { sleep, waitFor } from "./lib/wait.mjs";
import { runTool } from "./lib/xtools.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const DB = "sqlite:vimra.db";
const TYPIST_MS = 110;

// Two busy loops, one per core of a small machine, for the flows "under load".
function loadTheMachine() {
  const hogs = [0, 1].map(() => spawn(process.execPath, ["-e", "for(;;){}"], { stdio: "ignore" }));
  return () => hogs.forEach((hog) => hog.kill("SIGKILL"));
}

test("typed keys land where the user meant, from the first frame on", { timeout: 600_000 }, async (t) => {
  const xvfb = await startXvfb({ screen: "1280x800x24" });
  const setup = await prepareSignIn();
  let app;
  const start = async (options = {}) => {
    await app?.stop().catch(() => {});
    app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices, ...options });
    return app;
  };
  const rows = (query, values = []) => invokeOk(app.session, "sql:select", { db: DB, query, values });
  const live = () => rows("SELECT id, title, when_type, completed_at FROM tasks WHERE deleted_at IS NULL ORDER BY created_at");
  const xdo = (...args) => runTool(xvfb.display, "xdotool", args, { timeoutMs: 30_000 });
  const type = (text, delay = TYPIST_MS) => xdo("type", "--delay", String(delay), text);
  const key = (...names) => xdo("key", "--clearmodifiers", ...names);
  const mainWindow = async () => windowIdByTitle(xvfb.display, app.pid, "Vimra");
  // Gives the main window the keyboard back (from the panel), as a click would.
  const focusMain = async () => {
    await xdo("windowfocus", "--sync", await mainWindow());
    await waitFor(() => app.session.execute("return document.hasFocus();"), { timeoutMs: 5_000, what: "the main window focused" });
  };
  // A point of the page (CSS pixels of the viewport) as X coordinates inside the main window.
  const windowPoint = async ([x, y]) => {
    const id = await mainWindow();
    const geometry = await runTool(xvfb.display, "xdotool", ["getwindowgeometry", id]);
    const [width, height] = /Geometry: (\d+)x(\d+)/.exec(geometry).slice(1).map(Number);
    const [innerWidth, innerHeight] = await app.session.execute("return [window.innerWidth, window.innerHeight];");
    return [x + (width - innerWidth), y + (height - innerHeight)];
  };
  // The moment "Idag" is drawn in the shown window: polled as closely as the driver allows.
  const atIdag = () =>
    waitFor(async () => (await app.session.execute("return document.visibilityState === 'visible' && document.querySelector('.main-area h1')?.textContent;")) === "Idag", {
      timeoutMs: 30_000,
      intervalMs: 10,
      what: "Idag drawn",
    });
  // A new start of the program, with the keyboard in its window the moment "Idag" is drawn.
  const startToIdag = async (options) => {
    await start(options);
    await atIdag();
    await xdo("windowfocus", "--sync", await mainWindow());
  };
  // The open card's title field shows `text` (typed, not yet stored).
  const cardTitleShows = (text, what) =>
    waitFor(async () => (await app.session.execute("return document.querySelector('.task-card .card-title .cm-content')?.textContent;")) === text, {
      timeoutMs: 5_000,
      what,
    });
  const storedTitles = async () => (await live()).map((task) => task.title);
  const becomesStored = (expected, what) =>
    waitFor(async () => JSON.stringify(await storedTitles()) === JSON.stringify(expected), { timeoutMs: 15_000, what }).catch(async (e) => {
      throw new Error(`${e.message}; stored: ${JSON.stringify(await live())}`);
    });
  const clear = async () => {
    await invokeOk(app.session, "sql:execute", { db: DB, query: "DELETE FROM tasks", values: [] });
    await app.session.execute("document.querySelector('.side-row')?.click(); return 1;");
    await sleep(300);
    await app.session.execute("[...document.querySelectorAll('.side-row')].find((e) => e.textContent.startsWith('Idag'))?.click(); return 1;");
    await waitFor(async () => (await app.session.execute("return document.querySelectorAll('.task-row').length;")) === 0, { timeoutMs: 5_000, what: "an empty Idag" });
  };

  try {
    await start();
    await app.waitUntilReady();
    await signInFromScreen(app.session);
    await app.stop();

    await t.test("n and a title at a typist's pace, right as Idag is drawn", async () => {
      await startToIdag();
      await type("nhej");
      await key("Return");
      await becomesStored(["hej"], "the title typed right after n");
    });

    await t.test("the quick-entry shortcut right as Idag is drawn opens the panel and keeps every key", async () => {
      await startToIdag();
      await key("ctrl+alt+space");
      await type("Panel tidigt tas");
      await key("Return");
      await becomesStored(["hej", "Panel tidigt tas"], "the panel's task and nothing from the main window");
      const panelTask = (await live()).find((task) => task.title === "Panel tidigt tas");
      assert.equal(panelTask.when_type, "inbox");
    });

    await t.test("later: a burst, and a new card right after Enter", async () => {
      await clear();
      await focusMain();
      await type("nSnabb rad", 1);
      await key("Return");
      await type("nAndra raden", 1);
      await key("Return");
      await becomesStored(["Snabb rad", "Andra raden"], "both titles typed in a burst");
    });

    await t.test("keys typed into a card that a press closes before they arrive run no command", async () => {
      await clear();
      await focusMain();
      await type("nKort");
      await cardTitleShows("Kort", "the card's title typed");
      // The page is kept busy while the keys and the press go out, so that
      // the press (its own queue in the engine) overtakes the keys.
      const header = await windowPoint(
        await app.session.execute("const r = document.querySelector('.main-area h1').getBoundingClientRect(); return [Math.round(r.left + 8), Math.round(r.top + r.height / 2)];"),
      );
      void app.session.execute("const t = performance.now(); while (performance.now() - t < 900) {} return 1;").catch(() => {});
      await sleep(60);
      await type(" sn", 40);
      await xdo("mousemove", "--window", await mainWindow(), String(header[0]), String(header[1]), "click", "1");
      await waitForNoElement(app.session, ".task-card", "the card closed by the press");
      await sleep(1500);
      const tasks = await live();
      assert.equal(tasks.length, 1, JSON.stringify(tasks));
      assert.equal(tasks[0].completed_at, null, "not ticked by the space");
      assert.notEqual(tasks[0].when_type, "someday", "not moved by the s");
      assert.equal(tasks[0].title, "Kort");
    });

    await t.test("the focus stays in the card: an empty checklist point, Tab round the card, Escape", async () => {
      await clear();
      await focusMain();
      await type("nPunkter");
      await waitForElement(app.session, ".task-card .checklist-add", "the card");
      await app.session.execute("document.querySelector('.task-card .checklist-add').click(); return 1;");
      await waitFor(() => app.session.execute("return document.activeElement?.matches('.task-card .checklist .title-input') ?? false;"), { timeoutMs: 5_000, what: "a new point's field" });
      await key("Return");
      await waitFor(() => app.session.execute("return document.querySelector('.task-card .checklist .title-input') === null;"), { timeoutMs: 5_000, what: "the empty point gone" });
      await sleep(200);
      assert.equal(await app.session.execute("return document.querySelector('.task-card').contains(document.activeElement);"), true, "focus in the card after the empty point");
      for (let i = 0; i < 14; i++) {
        await key("Tab");
        assert.equal(await app.session.execute("return document.querySelector('.task-card').contains(document.activeElement);"), true, `focus in the card after Tab ${i + 1}`);
      }
      await key("Escape");
      await waitForNoElement(app.session, ".task-card", "the card closed by Escape");
      await becomesStored(["Punkter"], "the card's title");
    });

    await t.test("a new filter's name, Enter, and its query typed straight after", async () => {
      await app.session.execute("[...document.querySelectorAll('.side-row')].find((e) => e.textContent === 'Filter och taggar').click(); return 1;");
      await waitForElement(app.session, '[aria-label="Nytt filter"]', "the filters page");
      await app.session.execute("document.querySelector('[aria-label=\"Nytt filter\"]').click(); return 1;");
      await type("Mitt filter");
      await key("Return");
      await type("inget datum");
      await key("Return");
      await waitFor(
        async () => {
          const found = await rows("SELECT name, query FROM filters WHERE deleted_at IS NULL AND name = 'Mitt filter'");
          return found.length === 1 && found[0].query === "inget datum";
        },
        { timeoutMs: 10_000, what: "the filter's name and query stored" },
      ).catch(async (e) => {
        throw new Error(`${e.message}; filters: ${JSON.stringify(await rows("SELECT name, query FROM filters"))}`);
      });
    });

    await t.test("on a loaded machine, right as Idag is drawn", async () => {
      const stopLoad = loadTheMachine();
      try {
        await start();
        await invokeOk(app.session, "sql:execute", { db: DB, query: "DELETE FROM tasks", values: [] });
        await startToIdag();
        await type("nTidig uppgift tas");
        await key("Return");
        await becomesStored(["Tidig uppgift tas"], "the whole title under load");
      } finally {
        stopLoad();
      }
    });

    await t.test("a title typed and not left is stored when the program is told to end", async () => {
      await start({ recordExit: true });
      await atIdag();
      await clear();
      await focusMain();
      await type("nSparas vid avslut");
      await cardTitleShows("Sparas vid avslut", "the title typed");
      process.kill(app.pid, "SIGTERM");
      assert.equal(await app.waitForExitStatus({ timeoutMs: 15_000 }), "0", "a log-out's signal ends the program as a quit does");
      await app.stop().catch(() => {});
      await start();
      await app.waitUntilReady();
      await becomesStored(["Sparas vid avslut"], "the title typed before the end");
    });
  } finally {
    await app?.stop().catch(() => {});
    await setup.close();
    await xvfb.stop();
  }
});
