// A long list in the real program: only the rows near the viewport are in the
// document, yet the keyboard walks the whole list (the selected row is drawn
// and scrolled into view), the rows at the far end come when scrolled to, and
// a row from the end dragged to the top of the list lands first.
import assert from "node:assert/strict";
import { test } from "node:test";

import { startApp } from "./lib/app.mjs";
import { becomes, invokeOk } from "./lib/page.mjs";
import { prepareSignIn } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const DB = "sqlite:vimra.db";
const COUNT = 1000;

test("a list of a thousand rows", { timeout: 240_000 }, async (t) => {
  const xvfb = await startXvfb({ screen: "1280x800x24" });
  let setup;
  let app;
  try {
    setup = await prepareSignIn();
    app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
    const { session } = app;
    await app.waitUntilReady();
    await becomes(session, "visible", "main to be shown by its start-up");
    const text = (css) => session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
    await waitFor(async () => (await text(".sign-in-button")) === "Logga in med Microsoft", { timeoutMs: 10_000, what: "the sign-in screen" });
    await session.click(await session.findElement(".sign-in-button"));
    await waitFor(async () => (await text(".main-area h1")) === "Idag", { timeoutMs: 40_000, what: "the layout on Idag" }).catch(async (e) => {
      throw new Error(`${e.message}; the window shows: ${await session.execute("return document.body.innerText.slice(0, 300);")}`);
    });

    const id = (i) => `t${String(i).padStart(4, "0")}`;
    for (let from = 0; from < COUNT; from += 250) {
      const marks = [];
      const values = [];
      for (let i = from; i < Math.min(from + 250, COUNT); i++) {
        marks.push(`($${values.length + 1}, $${values.length + 2}, 'anytime', $${values.length + 3}, '2026-01-01T08:00:00Z', '2026-01-01T08:00:00Z')`);
        // Valid order keys (they may not end in 0), in the rows' order.
        values.push(id(i), `Uppgift ${i}`, `a0${String(i).padStart(4, "0")}V`);
      }
      await invokeOk(session, "sql:execute", {
        db: DB,
        query: `INSERT INTO tasks (id, title, when_type, sort_index, created_at, updated_at) VALUES ${marks.join(", ")}`,
        values,
      });
    }
    const drawn = () => session.execute("return [...document.querySelectorAll('.task-row')].map((e) => e.dataset.task);");
    const frames = () => session.execute("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));");
    const selected = () => session.execute("return document.querySelector('.task-row.selected')?.dataset.task ?? null;");
    const inView = (task) =>
      session.execute(
        `const row = [...document.querySelectorAll('.task-row')].find((e) => e.dataset.task === arguments[0]);
         if (!row) return false;
         const box = row.getBoundingClientRect();
         const area = document.querySelector('.main-area').getBoundingClientRect();
         return box.top >= area.top && box.bottom <= area.bottom;`,
        task,
      );

    await session.execute("[...document.querySelectorAll('.view-row')].find((e) => e.dataset.view === 'anytime').click();");
    await waitFor(async () => (await text(".task-list")) !== null && (await session.execute("return document.querySelector('.task-list').dataset.rader;")) === String(COUNT), {
      timeoutMs: 10_000,
      what: "the whole list",
    });

    await t.test("only the rows near the viewport are in the document", async () => {
      await frames();
      const rows = await drawn();
      assert.ok(rows.length >= 20 && rows.length <= 200, `${rows.length} rows in the document`);
      assert.deepEqual(rows.slice(0, 3), [id(0), id(1), id(2)]);
    });

    await t.test("the arrow keys walk past the drawn rows, the selected row in view", async () => {
      await session.execute("[...document.querySelectorAll('.task-row')][0].click(); document.activeElement?.blur();");
      await waitFor(async () => (await selected()) === id(0), { timeoutMs: 5_000, what: "the first row selected" });
      const steps = 150;
      for (let done = 0; done < steps; done += 25) {
        await session.performActions([
          { type: "key", id: "pil", actions: Array.from({ length: 25 }, () => [{ type: "keyDown", value: "\uE015" }, { type: "keyUp", value: "\uE015" }]).flat() },
        ]);
      }
      await session.releaseActions();
      await waitFor(async () => (await selected()) === id(steps), { timeoutMs: 10_000, what: `row ${steps} selected` });
      await waitFor(() => inView(id(steps)), { timeoutMs: 5_000, what: "the selected row in view" });
      assert.ok(!(await drawn()).includes(id(0)), "the first rows left the document");
    });

    await t.test("scrolling to the end brings the last rows", async () => {
      await session.execute("const area = document.querySelector('.main-area'); area.scrollTop = area.scrollHeight;");
      await waitFor(async () => (await drawn()).includes(id(COUNT - 1)), { timeoutMs: 5_000, what: "the last row" });
      await session.execute("const area = document.querySelector('.main-area'); area.scrollTop = area.scrollHeight;");
      await waitFor(() => inView(id(COUNT - 1)), { timeoutMs: 5_000, what: "the last row in view" });
    });

    await t.test("a row from the end dragged to the top lands first", async () => {
      const last = id(COUNT - 1);
      const result = await session.executeAsync(
        `const [source, done] = arguments;
         const area = document.querySelector('.main-area');
         const row = (task) => [...document.querySelectorAll('.task-row')].find((e) => e.dataset.task === task);
         const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
         const data = new DataTransfer();
         (async () => {
           const from = row(source);
           from.dispatchEvent(new DragEvent("dragstart", { bubbles: true, cancelable: true, dataTransfer: data }));
           await new Promise((r) => setTimeout(r, 30));
           // While dragging, the list scrolls back to its top.
           area.scrollTop = 0;
           for (let i = 0; i < 20 && !row("t0000"); i++) await frame();
           const to = row("t0000");
           if (!to) return done("no first row after scrolling");
           if (!from.isConnected) return done("the dragged row left the document");
           const box = to.getBoundingClientRect();
           const at = { bubbles: true, cancelable: true, dataTransfer: data, clientX: box.left + box.width / 2, clientY: box.top + box.height * 0.2 };
           to.dispatchEvent(new DragEvent("dragenter", at));
           to.dispatchEvent(new DragEvent("dragover", at));
           await frame();
           to.dispatchEvent(new DragEvent("drop", at));
           from.dispatchEvent(new DragEvent("dragend", { bubbles: true, dataTransfer: data }));
           done("ok");
         })();`,
        last,
      );
      assert.equal(result, "ok");
      await waitFor(async () => (await drawn())[0] === last, { timeoutMs: 10_000, what: "the dragged row first" });
      const [moved] = await invokeOk(session, "sql:select", {
        db: DB,
        query: "SELECT (SELECT sort_index FROM tasks WHERE id = $1) < (SELECT sort_index FROM tasks WHERE id = 't0000') AS first",
        values: [last],
      });
      assert.equal(moved.first, 1);
    });
  } finally {
    await app?.stop();
    await setup?.close();
    await xvfb.stop();
  }
});
