// Two instances of the program signed in as one user against the loopback
// fakes, walked through as a user works with a Planner task: a comment
// written on the first reaches the second with the task still Planner's,
// a comment's edit and its files go out without waiting for a sweep, a
// file's upload shows as it ends, a completion made without a network goes
// out when the network is back, and through all of it the sync button tells
// the truth: green after a clean pass, red with a short Swedish cause while
// something fails, and a count of what waits only while something waits.
// Last, the second is signed in as another account while changes of the
// first wait on it. With VIMRA_E2E_SHOTS set to a folder, pictures of the
// status tooltip and of that notice in both themes are kept there.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { startFakes } from "../fakes/fakes.mjs";
import { startApp } from "./lib/app.mjs";
import { becomes, invokeOk, pressChord, waitForElement, waitForNoElement } from "./lib/page.mjs";
import { clickSignIn, prepareSignIn } from "./lib/signin.mjs";
import { sleep, waitFor } from "./lib/wait.mjs";
import { KEYS } from "./lib/webdriver.mjs";
import { runTool, shownWindows } from "./lib/xtools.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const SHOTS = process.env.VIMRA_E2E_SHOTS;
const DB = "sqlite:vimra.db";
const PLANNER_TASK = "PT-moln";
// A title with an address in it: one long word that the tooltip must break.
const TITLE = "Granska https://contoso.sharepoint.com/sites/ekonomi/Delade%20dokument/Budget-2026-slutversion-reviderad.xlsx";
const COMMENT = "Siffrorna kommer på fredag";
const EDITED = `${COMMENT} (efter mötet)`;
const OTHER_USER = {
  id: "00000000-0000-0000-0000-0000000000b2",
  displayName: "Eva Annan",
  mail: "eva@vimra.example",
  userPrincipalName: "eva@vimra.example",
};

// A file dropped on an element as the engine delivers a drop.
const DROP_FILE = `
  const [css, name, text] = arguments;
  const target = document.querySelector(css);
  const data = new DataTransfer();
  data.items.add(new File([text], name, { type: "text/plain" }));
  for (const type of ["dragenter", "dragover", "drop"]) {
    target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
  }
  return true;`;

// A loopback port on which nothing listens: connections to it are refused.
async function deadPort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** One signed-in instance and what the walk does with it. */
function instance(app, setup, display) {
  const { session } = app;
  const networkFile = join(setup.folders.env.XDG_DATA_HOME, "se.vardekora.vimra.test", "test-network.json");
  const online = readFileSync(networkFile, "utf8");
  const run = (script, ...args) => session.execute(script, ...args);
  const keys = async (...values) => {
    await session.performActions([
      { type: "key", id: "tangenter", actions: values.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) },
    ]);
    await session.releaseActions();
  };
  const me = {
    session,
    select: (query, values = []) => invokeOk(session, "sql:select", { db: DB, query, values }),
    type: (text) => keys(...text),
    keys,
    async controlEnter() {
      await pressChord(session, KEYS.control, KEYS.enter);
    },
    /** The sync button as the user sees it: its colour class, its tooltip text. */
    sync: () =>
      run(`const b = document.querySelector(".sync-button");
           return b && { red: b.classList.contains("sync-error"), tip: b.getAttribute("data-tip"), running: b.disabled };`),
    /** Green and truthful: a clean pass, and nothing said to wait. */
    async isGreen() {
      const shown = await me.sync();
      return shown !== null && !shown.red && !shown.running && /^Synkad /.test(shown.tip) && !shown.tip.includes("väntar");
    },
    async waitGreen(what) {
      await waitFor(() => me.isGreen(), { timeoutMs: 20_000, what: `a green sync button ${what}` }).catch(async (e) => {
        throw new Error(`${e.message}; the button shows ${JSON.stringify(await me.sync())}`);
      });
    },
    /** A sweep as the window's focus starts one: the pointer stays where it is. */
    sweepByFocus: () => run("window.dispatchEvent(new Event('focus')); return true;"),
    offline: async () => writeFileSync(networkFile, JSON.stringify({ ...JSON.parse(online), catch_all: `127.0.0.1:${await deadPort()}` })),
    online: () => writeFileSync(networkFile, online),
    async openInbox() {
      await session.click(await waitForElement(session, ".view-row[data-view=inbox]", "the inbox row"));
      await waitFor(async () => (await run("return document.querySelector('.main-area h1')?.textContent;")) === "Inkorg", {
        timeoutMs: 10_000,
        what: "the inbox",
      });
    },
    async openCard(taskId) {
      const row = await waitForElement(session, `.task-row[data-task="${taskId}"]`, "the task's row");
      await run("arguments[0].dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); return true;", row);
      await waitForElement(session, `.task-row-expanded[data-task="${taskId}"] .task-card`, "the task's card");
    },
    async closeCard() {
      await run("document.querySelector('.task-card button.footer-done').click(); return true;");
      await waitForNoElement(session, ".task-row-expanded", "the card to close");
    },
    /** The size line (with the state word) of the files of the card, or of the comments when `inThread`. */
    fileStates: (inThread) =>
      run(
        `return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);`,
        inThread ? ".task-card .comment .bilaga-storlek" : ".task-card > .bilagor .bilaga-storlek",
      ),
    async hover(css) {
      const target = await waitForElement(session, css, css);
      await session.performActions([
        { type: "pointer", id: "mus", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", origin: target, x: 0, y: 0 }] },
      ]);
    },
    /** The tooltip on screen: its text and whether that fits inside it; null when none shows. */
    tooltip: () =>
      run(`const t = document.querySelector(".tooltip");
           if (!t || getComputedStyle(t).visibility === "hidden") return null;
           const box = t.getBoundingClientRect();
           return { text: t.textContent, width: box.width, fits: t.scrollWidth <= t.clientWidth && box.right <= innerWidth };`),
    /** Puts the instance's main window above the other's, for the pictures. */
    async raise() {
      if (!SHOTS) return;
      const main = (await shownWindows(display, app.pid)).find((w) => w.type === "NORMAL");
      await runTool(display, "xdotool", ["windowraise", main.id]);
    },
    // Pictures taken from the X screen, the window raised first (which the
    // page sees as losing the focus): WebDriver's own screenshot does not
    // answer here once a pointer action has been made.
    async shots(name) {
      if (!SHOTS) return;
      mkdirSync(SHOTS, { recursive: true });
      const main = (await shownWindows(display, app.pid)).find((w) => w.type === "NORMAL");
      const theme = await run("return document.documentElement.dataset.theme ?? null;");
      for (const shown of ["light", "dark"]) {
        await session.executeAsync(
          "document.documentElement.dataset.theme = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(arguments[1]));",
          shown,
        );
        await sleep(300);
        await runTool(display, "import", ["-window", main.id, join(SHOTS, `${name}-${shown}.png`)], { timeoutMs: 15_000 });
      }
      await run("if (arguments[0] === null) delete document.documentElement.dataset.theme; else document.documentElement.dataset.theme = arguments[0]; return true;", theme);
    },
  };
  return me;
}

test("two instances of one user: a Planner task, its comments and files, and a sync status that tells the truth", { timeout: 300_000 }, async (t) => {
  const xvfb = await startXvfb({ screen: "1280x800x24" });
  const fakesDir = mkdtempSync(join(tmpdir(), "vimra-e2e-fakes-"));
  const fakes = await startFakes(fakesDir);
  const user = { ...fakes.state.user };
  fakes.planner.addPlan({ id: "plan-moln", title: "Ekonomi" });
  const setups = [];
  const apps = [];
  const logRows = () => fakes.backendLog(user.id);
  try {
    for (let i = 0; i < 2; i += 1) {
      const setup = await prepareSignIn({ shared: fakes, backend: true });
      setups.push(setup);
      const app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
      apps.push(app);
      await app.waitUntilReady();
      await becomes(app.session, "visible", "main to be shown by its start-up");
      await waitForElement(app.session, ".sign-in-button", "the sign-in screen");
      await clickSignIn(app.session);
      await waitFor(async () => (await invokeOk(app.session, "sql:select", { db: DB, query: "SELECT 1 FROM app_log WHERE message = 'Startsynken klar'", values: [] })).length > 0, {
        timeoutMs: 30_000,
        what: `the start-up sync of instance ${i + 1}`,
      });
    }
    const a = instance(apps[0], setups[0], xvfb.display);
    const b = instance(apps[1], setups[1], xvfb.display);

    await t.test("a sweep of a user who never flagged a mail is clean: green, and its time moves on", async () => {
      for (const [name, one] of [["first", a], ["second", b]]) {
        const lastClean = async () => (await one.select("SELECT value FROM settings WHERE key = 'sync.senast-lyckad'"))[0]?.value ?? null;
        const before = await lastClean();
        // The time is kept to the second: the sweep's must differ from the start-up's.
        await sleep(1_100);
        await one.session.click(await one.session.findElement(".sync-button"));
        await waitFor(async () => (await lastClean()) !== before, { timeoutMs: 15_000, what: `the ${name}'s sweep to count as clean` });
        assert.equal((await one.sync()).red, false);
        await one.waitGreen(`on the ${name} after its sweep`);
      }
    });

    let taskId;
    await t.test("a comment written on the first brings the task to the second as Planner's", async () => {
      fakes.planner.addTask({ id: PLANNER_TASK, planId: "plan-moln", title: TITLE, assignees: [user.id] });
      await a.session.click(await a.session.findElement(".sync-button"));
      await waitFor(async () => (taskId = (await a.select("SELECT id FROM tasks WHERE planner_task_id = $1", [PLANNER_TASK]))[0]?.id), {
        timeoutMs: 20_000,
        what: "the Planner task on the first",
      });
      await a.openInbox();
      await a.openCard(taskId);
      await a.session.click(await a.session.findElement(".task-card .comment-thread-header"));
      await waitFor(() => a.session.execute("return document.activeElement?.matches('.comment-write textarea') ?? false;"), {
        timeoutMs: 5_000,
        what: "the comment box to take the focus",
      });
      await a.type(COMMENT);
      await a.controlEnter();
      await waitFor(() => logRows().some((r) => r.entity_type === "comment" && r.field === "body" && r.value === COMMENT), {
        timeoutMs: 15_000,
        what: "the comment in the service's log",
      });

      // The second learns of the task from the comment's change log first, then reads Planner.
      await b.session.click(await b.session.findElement(".sync-button"));
      await waitFor(async () => (await b.select("SELECT source_label FROM tasks WHERE id = $1", [taskId]))[0]?.source_label === "Ekonomi", {
        timeoutMs: 20_000,
        what: "the task with its plan on the second",
      });
      assert.deepEqual(await b.select("SELECT origin, source_type FROM tasks WHERE id = $1", [taskId]), [{ origin: "planner", source_type: "planner" }]);
      await b.openInbox();
      await waitFor(() => b.session.execute("return !!document.querySelector(arguments[0]);", `.task-row[data-task="${taskId}"] .source-mark`), {
        timeoutMs: 10_000,
        what: "the Planner mark on the second's row",
      });
      await b.waitGreen("on the second after its sweep");
    });

    await t.test("a comment's edit and its files go out with the outgoing pass, and their upload shows as it ends", async () => {
      // The passes the comment set off have run: each that sent something
      // reloads, and the reload arms one more, 1.5 s on.
      await waitFor(() => fakes.chat(PLANNER_TASK).some((m) => m.content.includes(COMMENT)), {
        timeoutMs: 10_000,
        what: "the comment in the task's Planner chat",
      });
      await sleep(2_500);
      const editButton = ".task-card .comment-actions button[aria-label='Ändra kommentaren']";
      await a.session.execute("document.querySelector(arguments[0]).click(); return true;", editButton);
      await waitFor(() => a.session.execute("return document.activeElement?.matches('.comment-edit textarea') ?? false;"), {
        timeoutMs: 5_000,
        what: "the edit box to take the focus",
      });
      await a.type(EDITED.slice(COMMENT.length));
      await a.controlEnter();
      await waitFor(() => logRows().some((r) => r.entity_type === "comment" && r.field === "body" && r.value === EDITED), {
        timeoutMs: 10_000,
        what: "the edited comment in the service's log, without a sweep",
      });
      await waitFor(() => fakes.chat(PLANNER_TASK).some((m) => m.content.includes(EDITED)), {
        timeoutMs: 10_000,
        what: "the edited comment in the task's Planner chat, without a sweep",
      });

      // A file dropped on the edit box is the comment's at once.
      await a.session.execute("document.querySelector(arguments[0]).click(); return true;", editButton);
      await waitForElement(a.session, ".task-card .comment-edit", "the edit box again");
      await a.session.execute(DROP_FILE, ".task-card .comment-edit", "kalkyl.txt", "summa: 1200");
      await a.keys(KEYS.escape);
      await waitFor(async () => (await a.fileStates(true)).some((s) => s.includes("väntar på uppladdning")), {
        timeoutMs: 5_000,
        what: "the comment's file waiting for its upload",
      });
      await waitFor(() => logRows().some((r) => r.entity_type === "attachment" && r.field === "filename" && r.value === "kalkyl.txt"), {
        timeoutMs: 10_000,
        what: "the comment's file in the service's log",
      });
      await waitFor(async () => {
        const states = await a.fileStates(true);
        return states.length === 1 && !states[0].includes("·");
      }, { timeoutMs: 10_000, what: "the comment's file shown as uploaded, in the open thread" });

      // Removing it goes out as well.
      const [file] = await a.select("SELECT id FROM attachments WHERE filename = 'kalkyl.txt'");
      await a.session.execute("document.querySelector('.task-card .comment .bilaga-ta-bort').click(); return true;");
      await waitFor(() => logRows().some((r) => r.entity_id === file.id && r.field === "deleted_at" && r.value !== null), {
        timeoutMs: 10_000,
        what: "the removal of the comment's file in the service's log",
      });

      // A file of the task itself, in the open card.
      await a.session.execute(DROP_FILE, ".task-card", "underlag.txt", "rader: 42");
      await waitFor(async () => (await a.fileStates(false)).some((s) => s.includes("väntar på uppladdning")), {
        timeoutMs: 5_000,
        what: "the card's file waiting for its upload",
      });
      await waitFor(async () => {
        const states = await a.fileStates(false);
        return states.length === 1 && !states[0].includes("·");
      }, { timeoutMs: 15_000, what: "the card's file shown as uploaded, in the open card" });
      assert.ok(fakes.drive.allFiles().some((f) => f.name.startsWith("underlag")), JSON.stringify(fakes.drive.allFiles()));
      await a.closeCard();
      await a.waitGreen("on the first after the comment's changes");
    });

    await t.test("completed without a network: red with a short cause, and green with nothing waiting once it went out", async () => {
      await a.raise();
      await a.offline();
      await a.session.click(await a.session.findElement(`.task-row[data-task="${taskId}"] .checkbox`));
      // (A sweep that the click's focus started may fail first, on the backend service.)
      // The error stands isolated before the count, and the task it names
      // isolated before the cause.
      const failed = `\u2068\u2068${TITLE}\u2069: ingen nätverksanslutning\u2069 · 1 ändring väntar på att skickas`;
      await waitFor(async () => {
        const shown = await a.sync();
        return shown.red && shown.tip === failed;
      }, { timeoutMs: 15_000, what: "the failed outgoing pass on the status" }).catch(async (e) => {
        throw new Error(`${e.message}; the button shows ${JSON.stringify(await a.sync())}`);
      });

      // The pointer on the button: the colour stays, the tooltip says why in a few Swedish words.
      await a.hover(".sync-button");
      const shown = await waitFor(() => a.tooltip(), { timeoutMs: 5_000, what: "the sync tooltip" });
      assert.equal(shown.text, failed);
      assert.ok(shown.fits && shown.width <= 260, JSON.stringify(shown));
      // The overdue colour as the engine computes it, from an element of the page's own.
      const colours = () =>
        a.session.execute(`
          const b = document.querySelector(".sync-button");
          const probe = document.body.appendChild(document.createElement("span"));
          probe.style.color = "var(--overdue)";
          const overdue = getComputedStyle(probe).color;
          probe.remove();
          return { hovered: b.matches(":hover"), colour: getComputedStyle(b).color, overdue };`);
      assert.ok((await colours()).hovered);
      await waitFor(async () => {
        const now = await colours();
        return now.colour === now.overdue;
      }, { timeoutMs: 2_000, what: "the error colour on the hovered button" }).catch(async (e) => {
        throw new Error(`${e.message}; ${JSON.stringify(await colours())}`);
      });
      const detail = await a.select("SELECT data FROM app_log WHERE message = 'Synkfelet i sin helhet'");
      assert.ok(detail.some((r) => String(r.data).includes("når inte Graph")), JSON.stringify(detail));
      await a.shots("synkfel");
      assert.equal((await a.tooltip())?.text, failed);

      // Back online, a sweep sends the completion; the tooltip on screen follows the status.
      a.online();
      await a.sweepByFocus();
      await waitFor(async () => {
        const tip = await a.tooltip();
        return tip !== null && /^Synkad nyss$/.test(tip.text);
      }, { timeoutMs: 20_000, what: "the shown tooltip to read Synkad nyss with nothing waiting" }).catch(async (e) => {
        throw new Error(`${e.message}; the tooltip reads ${JSON.stringify(await a.tooltip())}, the button ${JSON.stringify(await a.sync())}`);
      });
      assert.equal(fakes.planner.task(PLANNER_TASK).percentComplete, 100);
      await a.waitGreen("after the completion went out");
    });

    await t.test("a service that answers with an error body: the status names the failure, the log keeps the body", async () => {
      const body = { error: { code: "InternalServerError", message: "Planner är tillfälligt ur funktion" } };
      fakes.script("GET graph.microsoft.com/v1.0/me/planner/tasks", [{ status: 500, body }]);
      await a.sweepByFocus();
      // The error stands isolated in the line, as every sync error does.
      await waitFor(async () => (await a.tooltip())?.text === "\u2068Synken gick inte fram: tjänsten svarade med ett fel (500)\u2069", {
        timeoutMs: 20_000,
        what: "the service's failure on the shown tooltip",
      }).catch(async (e) => {
        throw new Error(`${e.message}; the tooltip reads ${JSON.stringify(await a.tooltip())}`);
      });
      assert.ok((await a.sync()).red);
      const detail = await a.select("SELECT data FROM app_log WHERE message = 'Synkfelet i sin helhet'");
      assert.ok(detail.some((r) => String(r.data).includes("InternalServerError")), JSON.stringify(detail));
      await a.sweepByFocus();
      await a.waitGreen("after a clean sweep");
    });

    await t.test("signed in as another account while the first one's changes wait: the notice says what to do", async () => {
      // A task made without a network stays queued when its account signs out.
      await b.offline();
      await b.session.execute("document.activeElement?.blur(); return true;");
      await b.keys("n");
      await waitForElement(b.session, ".task-row-expanded .task-card", "the new task's card");
      await b.type("Skrivet före bytet");
      await b.closeCard();
      await waitFor(async () => (await b.select("SELECT COUNT(*) AS n FROM change_queue"))[0].n > 0, {
        timeoutMs: 5_000,
        what: "the task in the queue",
      });
      await b.session.click(await b.session.findElement(".account-button"));
      await waitForElement(b.session, "[role=menuitem]", "the account menu");
      for (const item of await b.session.findElements("[role=menuitem]")) {
        if ((await b.session.execute("return arguments[0].textContent;", item)) !== "Logga ut") continue;
        await b.session.click(item);
        break;
      }
      await waitForElement(b.session, ".sign-in-button", "the sign-in screen after signing out");

      b.online();
      fakes.state.user = { ...OTHER_USER };
      await clickSignIn(b.session);
      const notice = await waitFor(
        () => b.session.execute("const n = document.querySelector('.notice-line[role=alert]'); return n && { text: n.querySelector('span').textContent, button: n.querySelector('button').textContent };"),
        { timeoutMs: 15_000, what: "the notice about the other account's data" },
      );
      assert.equal(
        notice.text,
        "Den lokala datan tillhör ett annat konto än det som är inloggat. Ingenting synkas. " +
          `Det kontot (\u2068${user.displayName}\u2069) har ändringar som inte har skickats än, så databasen kan inte byggas om. ` +
          `Logga ut och logga in som \u2068${user.displayName}\u2069, så skickas de. Logga sedan in med det här kontot igen och bygg om databasen.`,
      );
      assert.equal(notice.button, "Logga ut");
      await b.raise();
      await b.shots("annat-konto");

      // Doing as it says: the first account sends its changes, and the notice goes.
      await b.session.execute("document.querySelector('.notice-line[role=alert] button').click(); return true;");
      await waitForElement(b.session, ".sign-in-button", "the sign-in screen after the notice's sign-out");
      fakes.state.user = { ...user };
      await clickSignIn(b.session);
      await waitFor(() => logRows().some((r) => r.field === "title" && r.value === "Skrivet före bytet"), {
        timeoutMs: 20_000,
        what: "the waiting task in the first account's log",
      });
      await waitForNoElement(b.session, ".notice-line[role=alert]", "the notice to go");
      await b.waitGreen("on the second, signed in as its own account again");
    });
  } finally {
    for (const app of apps) await app.stop().catch(() => {});
    for (const setup of setups) await setup.close().catch(() => {});
    await fakes.close();
    rmSync(fakesDir, { recursive: true, force: true });
    await xvfb.stop();
  }
});
