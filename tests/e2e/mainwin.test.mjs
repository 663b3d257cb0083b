// The main window in the real program, signed in against the loopback fakes:
// the sign-in screen and a sign-in through the test browser, the views and a
// project page with their rows and counts, ticking, adding by key, the trash,
// and the close-to-tray question. With VIMRA_E2E_SHOTS set to a folder,
// pictures of the layout in both themes are kept there.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { becomes, invokeOk, openDialog, pressDialogButton, waitForElement, waitForNoElement } from "./lib/page.mjs";
import { clickSignIn, withSignInApp } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";
import { closeLikeWindowManager } from "./lib/x11.mjs";

const SHOTS = process.env.VIMRA_E2E_SHOTS;
const DB = "sqlite:vimra.db";

test("the main window in the program", { timeout: 240_000 }, async (t) => {
  await withSignInApp({ screen: "1280x800x24" }, async ({ xvfb, app, session }) => {

    const sql = (query, values = []) => invokeOk(session, "sql:execute", { db: DB, query, values });
    const text = (css) => session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
    const rows = () => session.execute("return [...document.querySelectorAll('.task-row .task-title')].map((e) => e.textContent);");
    // Found and clicked in one look at the page, so a list drawn again in between cannot leave a stale element.
    const clickText = async (css, label) => {
      const element = await session.execute(
        "return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1])) ?? null;",
        css,
        label,
      );
      if (!element) throw new Error(`no ${css} with ${label}`);
      return session.click(element);
    };
    const heading = () => text(".main-area h1");
    const keys = (...values) =>
      session.performActions([{ type: "key", id: "tangenter", actions: values.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }]);
    const shots = async (name) => {
      if (!SHOTS) return;
      mkdirSync(SHOTS, { recursive: true });
      for (const theme of ["light", "dark"]) {
        await session.execute("document.documentElement.dataset.theme = arguments[0];", theme);
        writeFileSync(join(SHOTS, `${name}-${theme}.png`), await session.screenshot());
      }
    };

    await t.test("signed out, the sign-in screen; a sign-in through the test browser opens the layout", async () => {
      await waitFor(async () => (await text(".sign-in-button")) === "Logga in med Microsoft", { timeoutMs: 10_000, what: "the sign-in screen" });
      await shots("inloggning");
      await clickSignIn(session);
      await waitFor(async () => (await heading()) === "Idag", { timeoutMs: 20_000, what: "the layout on Idag" });
    });

    const today = await session.execute(
      "const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;",
    );
    const stamp = "2026-01-01T08:00:00Z";
    await sql("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p1', 'Flytten', 'a0', $1, $1)", [stamp]);
    await sql("INSERT INTO areas (id, name, sort_index, created_at, updated_at) VALUES ('a1', 'Hemma', 'a0', $1, $1)", [stamp]);
    await sql("INSERT INTO projects (id, name, area_id, sort_index, created_at, updated_at) VALUES ('p2', 'Trädgården', 'a1', 'a1', $1, $1)", [stamp]);
    const tasks = [
      ["t1", "Handla", "scheduled", today, null, "a1"],
      ["t2", "Ringa banken", "scheduled", today, null, "a2"],
      ["t3", "Läsa", "inbox", null, null, "a3"],
      ["t4", "Packa", "anytime", null, "p1", "a4"],
      ["t5", "Måla om", "someday", null, null, "a5"],
    ];
    for (const [id, title, when, date, project, key] of tasks) {
      await sql(
        "INSERT INTO tasks (id, title, when_type, when_date, project_id, sort_index, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $7)",
        [id, title, when, date, project, key, stamp],
      );
    }

    await t.test("every view and a project page show their rows", async () => {
      const cases = [
        ["Inkorg", ["Läsa"]],
        ["Idag", ["Handla", "Ringa banken"]],
        ["När som helst", ["Packa"]],
        ["Någon gång", ["Måla om"]],
        ["Kommande", []],
        ["Loggbok", []],
        ["Papperskorg", []],
      ];
      for (const [label, expected] of cases) {
        await clickText(".view-row", label);
        await waitFor(async () => (await heading()) === label && JSON.stringify(await rows()) === JSON.stringify(expected), {
          timeoutMs: 10_000,
          what: `the rows of ${label}`,
        });
      }
      await clickText(".project-row", "Flytten");
      await waitFor(async () => (await heading()) === "Flytten" && JSON.stringify(await rows()) === '["Packa"]', { timeoutMs: 10_000, what: "the project page" });
      await clickText(".view-row", "Idag");
      await waitFor(async () => (await text(".view-row[data-view=today] .side-count")) === "2", { timeoutMs: 10_000, what: "the count of Idag" });
      await shots("idag");
    });

    await t.test("a ticked task stays about two seconds, then leaves", async () => {
      // The list of "Idag" may still be drawing after its count showed.
      await waitForElement(session, '.task-row[data-task="t1"] [role=checkbox]', "the row of Handla");
      const started = Date.now();
      assert.equal(await session.execute("const b = document.querySelector('.task-row[data-task=\"t1\"] [role=checkbox]'); b?.click(); return !!b;"), true);
      await waitFor(async () => (await text(".view-row[data-view=today] .side-count")) === "1", { timeoutMs: 5_000, what: "the count to drop" });
      assert.deepEqual(await rows(), ["Handla", "Ringa banken"]);
      await waitFor(async () => JSON.stringify(await rows()) === '["Ringa banken"]', { timeoutMs: 6_000, what: "the ticked task to leave" });
      const waited = Date.now() - started;
      assert.ok(waited >= 1800, `left after ${waited} ms`);
    });

    await t.test("n adds a task and opens its card; Shift+N does not", async () => {
      await session.execute("document.activeElement?.blur();");
      await keys("\uE008", "N");
      await session.releaseActions();
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(await session.execute("return document.querySelector('.task-row-expanded');"), null);
      await keys("n");
      await waitForElement(session, ".task-row-expanded", "the new task's card");
      await session.click(await session.findElement(".task-card button.footer-done"));
      await waitForNoElement(session, ".task-row-expanded", "the card to close");
    });

    // Drags as the engine delivers them: dragstart on the row, dragover and
    // drop on the target, dragend on the row, with one DataTransfer.
    const dragTo = (source, target) =>
      session.executeAsync(
        `const [source, target, done] = arguments;
         const from = document.querySelector(source);
         const to = document.querySelector(target);
         if (!from || !to) return done("missing " + (from ? target : source));
         const data = new DataTransfer();
         const pause = () => new Promise((r) => setTimeout(r, 30));
         (async () => {
           from.dispatchEvent(new DragEvent("dragstart", { bubbles: true, cancelable: true, dataTransfer: data }));
           await pause();
           const box = to.getBoundingClientRect();
           const at = { bubbles: true, cancelable: true, dataTransfer: data, clientX: box.left + box.width / 2, clientY: box.top + box.height * 0.75 };
           to.dispatchEvent(new DragEvent("dragenter", at));
           to.dispatchEvent(new DragEvent("dragover", at));
           await pause();
           to.dispatchEvent(new DragEvent("drop", at));
           from.dispatchEvent(new DragEvent("dragend", { bubbles: true, dataTransfer: data }));
           done("ok");
         })();`,
        source,
        target,
      );
    const field = async (query) => (await invokeOk(session, "sql:select", { db: DB, query, values: [] }))[0];

    await t.test("drag and drop onto the sidebar", async () => {
      await clickText(".view-row", "Inkorg");
      await waitFor(async () => JSON.stringify(await rows()) === '["Läsa"]', { timeoutMs: 10_000, what: "the inbox" });
      assert.equal(await dragTo(".task-row[data-task=t3]", ".view-row[data-view=today]"), "ok");
      await waitFor(async () => (await field("SELECT when_type, when_date FROM tasks WHERE id = 't3'")).when_type === "scheduled", {
        timeoutMs: 10_000,
        what: "the task planned for today",
      });
      assert.deepEqual(await field("SELECT when_date FROM tasks WHERE id = 't3'"), { when_date: today });

      await clickText(".view-row", "Idag");
      await waitFor(async () => (await rows()).includes("Läsa"), { timeoutMs: 10_000, what: "the task in Idag" });
      assert.equal(await dragTo(".task-row[data-task=t3]", ".project-row[data-project=p1]"), "ok");
      await waitFor(async () => (await field("SELECT project_id FROM tasks WHERE id = 't3'")).project_id === "p1", {
        timeoutMs: 10_000,
        what: "the task in the project",
      });

      assert.equal(await dragTo(".task-row[data-task=t2]", ".view-row[data-view=trash]"), "ok");
      await waitFor(async () => (await field("SELECT deleted_at FROM tasks WHERE id = 't2'")).deleted_at !== null, {
        timeoutMs: 10_000,
        what: "the task in the trash",
      });

      assert.equal(await dragTo(".project-row[data-project=p1]", ".area-block[data-area=a1] .area-row"), "ok");
      await waitFor(async () => (await field("SELECT area_id FROM projects WHERE id = 'p1'")).area_id === "a1", {
        timeoutMs: 10_000,
        what: "the project in the area",
      });
      // The sidebar reloads after the write: wait for it to show the new order.
      const order = () =>
        session.execute("return [...document.querySelectorAll('.area-block[data-area=a1] .project-row')].map((e) => e.dataset.project);");
      await waitFor(async () => JSON.stringify(await order()) === '["p2","p1"]', { timeoutMs: 10_000, what: "the project last in its new area" });
    });

    await t.test("a project deleted after the question comes back from the trash; the trash is emptied after its question", async () => {
      await clickText(".project-row", "Flytten");
      await waitFor(async () => (await heading()) === "Flytten", { timeoutMs: 10_000, what: "the project page" });
      // The row's actions show while the pointer is over it; the button is pressed as the keyboard would.
      await session.execute("document.querySelector(\"button[aria-label='Ta bort projektet']\").click();");
      await waitForElement(session, ".dialog", "the question");
      assert.equal((await openDialog(session)).titel, "Ta bort ”\u2068Flytten\u2069”?");
      await pressDialogButton(session, "Ta bort");
      await waitFor(async () => (await heading()) === "Idag", { timeoutMs: 10_000, what: "Idag after the deletion" });
      await clickText(".view-row", "Papperskorg");
      await waitForElement(session, ".trash-row", "the trash rows");
      await shots("papperskorg");
      for (const row of await session.findElements(".trash-row")) {
        if ((await session.execute("return arguments[0].textContent;", row)).startsWith("Flytten")) {
          await session.click(await session.execute("return arguments[0].querySelector('button');", row));
        }
      }
      await waitFor(async () => (await field("SELECT deleted_at FROM projects WHERE id = 'p1'")).deleted_at === null, {
        timeoutMs: 10_000,
        what: "the project restored",
      });
      await clickText("button", "Töm papperskorgen");
      await waitForElement(session, ".dialog", "the trash question");
      assert.equal((await openDialog(session)).titel, "Töm papperskorgen?");
      await pressDialogButton(session, "Töm");
      await waitFor(async () => (await text(".empty-text")) === "Papperskorgen är tom.", { timeoutMs: 10_000, what: "the emptied trash" });
      assert.equal(await field("SELECT COUNT(*) AS n FROM tasks WHERE id = 't2'").then((r) => r.n), 0);
    });

    await t.test("closing the window asks once and then hides", async () => {
      const close = () => closeLikeWindowManager({ display: xvfb.display, pid: app.pid, name: "Vimra" });
      await close();
      await waitForElement(session, ".dialog", "the question");
      assert.equal((await openDialog(session)).titel, "Stäng fönstret?"); // no tray host on the test display
      await pressDialogButton(session, "Stäng");
      await becomes(session, "hidden", "the window to hide");
      await invokeOk(session, "show_main_window");
      await becomes(session, "visible", "the window back");
      await close();
      await becomes(session, "hidden", "the window to hide without a question");
      assert.equal(await session.execute("return document.querySelector('.dialog');"), null);
      await invokeOk(session, "show_main_window");
    });
  });
});
