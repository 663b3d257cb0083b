// The task card's checklist as a person uses it, in the real program signed
// in against the loopback fakes: points pressed with the pointer open for
// typing and keep what was typed when another point is pressed, Enter goes on
// to a new point, Escape drops the text, a cleared point keeps its title, Tab
// and Enter open the next point, and a press outside the card writes what was
// typed. The card's repeat form opens with its first row in sight. A task
// dragged onto a sidebar project with real X pointer events (xdotool) lands in
// that project.
import assert from "node:assert/strict";
import { test } from "node:test";

import { invokeOk, waitForElement, waitForNoElement } from "./lib/page.mjs";
import { signInFromScreen, withSignInApp } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";
import { KEYS } from "./lib/webdriver.mjs";
import { runTool, shownWindows } from "./lib/xtools.mjs";

const DB = "sqlite:vimra.db";
const STAMP = "2026-01-01T08:00:00Z";
const BACKSPACE = "\uE003";

test("the checklist, the repeat form and a real drag in the program", { timeout: 180_000 }, async (t) => {
  await withSignInApp({ screen: "1280x800x24" }, async ({ xvfb, app, session }) => {
    const sql = (query, values = []) => invokeOk(session, "sql:execute", { db: DB, query, values });
    const select = (query, values = []) => invokeOk(session, "sql:select", { db: DB, query, values });
    const keys = (...values) =>
      session.performActions([
        { type: "key", id: "tangenter", actions: values.flatMap((v) => [...v]).flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) },
      ]);
    // The first `css` whose text is `label` (or, for the sidebar's rows with their counts, starts with it).
    const clickText = async (css, label) => {
      for (const element of await session.findElements(css)) {
        if ((await session.execute("return arguments[0].textContent;", element)).startsWith(label)) return session.click(element);
      }
      throw new Error(`no ${css} reading ${label}`);
    };

    await signInFromScreen(session);
    const today = await session.execute(
      "const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;",
    );
    await sql("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p1', 'Hemmet', 'a0', $1, $1)", [STAMP]);
    for (const [id, title, key] of [["t1", "Handla", "a1"], ["t2", "Flytta soffan", "a2"]]) {
      await sql(
        "INSERT INTO tasks (id, title, when_type, when_date, sort_index, created_at, updated_at) VALUES ($1, $2, 'scheduled', $3, $4, $5, $5)",
        [id, title, today, key, STAMP],
      );
    }
    for (const [id, title, key] of [["k1", "Mjölk", "a0"], ["k2", "", "a1"], ["k3", "Ägg", "a2"]]) {
      await sql("INSERT INTO checklist_items (id, task_id, title, sort_index, created_at, updated_at) VALUES ($1, 't1', $2, $3, $4, $4)", [
        id,
        title,
        key,
        STAMP,
      ]);
    }
    await clickText(".view-row", "Inkorg");
    await clickText(".view-row", "Idag");
    await waitForElement(session, '.task-row[data-task="t2"]', "the tasks in Idag");

    const stored = async () =>
      (await select("SELECT title FROM checklist_items WHERE task_id = 't1' AND deleted_at IS NULL ORDER BY sort_index, id")).map((r) => r.title);
    // The checklist as shown: a point's title, or {field, focused} for the one being edited.
    const shown = () =>
      session.execute(`
        return [...document.querySelectorAll(".task-card .checklist-item")].map((row) => {
          const field = row.querySelector("input.title-input");
          if (!field) return row.querySelector(".checklist-title").textContent;
          return { field: field.value, focused: document.activeElement === field && document.hasFocus() };
        });`);
    const until = async (check, what, read) => {
      let last;
      try {
        return await waitFor(
          async () => {
            last = await read();
            return check(last) && last;
          },
          { timeoutMs: 10_000, what },
        );
      } catch (e) {
        throw new Error(`${e.message}; last seen: ${JSON.stringify(last)}`, { cause: e });
      }
    };
    const storedBecomes = (expected, what) => until((s) => JSON.stringify(s) === JSON.stringify(expected), what, stored);
    const shownBecomes = (expected, what) => until((s) => JSON.stringify(s) === JSON.stringify(expected), what, shown);
    const openCard = async (id) => {
      await waitForElement(session, `.task-row[data-task="${id}"]`, `the row of ${id}`);
      await session.execute(`document.querySelector('.task-row[data-task="${id}"]').dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));`);
      await waitForElement(session, `.task-card[data-card="${id}"] .checklist`, `the card of ${id}`);
    };
    const pressPoint = async (label) => {
      for (const element of await session.findElements(".task-card .checklist-title")) {
        if ((await session.execute("return arguments[0].textContent;", element)) === label) return session.click(element);
      }
      throw new Error(`no point reading ${label}`);
    };

    await t.test("points pressed, typed, left for another point, Enter and Escape", async () => {
      await openCard("t1");
      await shownBecomes(["Mjölk", "Tom punkt", "Ägg"], "the points");
      await pressPoint("Mjölk");
      await shownBecomes([{ field: "Mjölk", focused: true }, "Tom punkt", "Ägg"], "Mjölk open for typing");
      // The title is selected: typing replaces it.
      await keys("Havremjölk");
      // A blank point pressed opens for typing and is not removed; the text typed before is written.
      await pressPoint("Tom punkt");
      await shownBecomes(["Havremjölk", { field: "", focused: true }, "Ägg"], "the blank point open");
      assert.deepEqual(await stored(), ["Havremjölk", "", "Ägg"]);
      await keys("Bröd", KEYS.enter);
      await shownBecomes(["Havremjölk", "Bröd", "Ägg", { field: "", focused: true }], "the next point open after Enter");
      assert.deepEqual(await stored(), ["Havremjölk", "Bröd", "Ägg", ""]);
      // Escape drops the text and closes the card, whose close removes the blank point.
      await keys("Smör", KEYS.escape);
      await waitForNoElement(session, ".task-card", "Escape to close the card");
      await storedBecomes(["Havremjölk", "Bröd", "Ägg"], "the blank point removed at the close");
    });

    await t.test("a cleared point keeps its title; the keyboard moves on; a press outside the card writes what was typed", async () => {
      await openCard("t1");
      await shownBecomes(["Havremjölk", "Bröd", "Ägg"], "the points");
      await pressPoint("Bröd");
      await shownBecomes(["Havremjölk", { field: "Bröd", focused: true }, "Ägg"], "Bröd open");
      await keys(BACKSPACE);
      await shownBecomes(["Havremjölk", { field: "", focused: true }, "Ägg"], "Bröd cleared");
      // Tab leaves the field for the point's remove button, then the next point.
      await keys(KEYS.tab, KEYS.tab);
      await until((name) => name === "Ägg", "the focus on the point Ägg", () => session.execute("return document.activeElement?.textContent;"));
      await keys(KEYS.enter);
      await shownBecomes(["Havremjölk", "Bröd", { field: "Ägg", focused: true }], "Ägg open, Bröd kept");
      await keys("Sex ägg");
      await session.click(await session.findElement(".main-area h1"));
      await waitForNoElement(session, ".task-card", "the press outside to close the card");
      await storedBecomes(["Havremjölk", "Bröd", "Sex ägg"], "the typed point written");
    });

    await t.test("the card's repeat form opens with its first row in sight", async () => {
      await openCard("t1");
      await session.click(await session.findElement(".task-card .card-footer .popover > button.chip"));
      await waitForElement(session, ".task-card .popover [role=menu]", "the when menu");
      await clickText(".task-card .popover .menu-item", "Egen…");
      await waitForElement(session, ".task-card .upprepningsform", "the repeat form");
      const form = await session.execute(`
        const menu = document.querySelector(".task-card .popover [role=menu]");
        const first = menu.querySelector(".upprepningsform .form-row").getBoundingClientRect();
        const box = menu.getBoundingClientRect();
        return {
          scrollTop: menu.scrollTop,
          clipped: menu.scrollHeight > menu.clientHeight + 1,
          firstInMenu: first.top >= box.top && first.bottom <= box.bottom,
          firstInWindow: first.top >= 0 && first.bottom <= innerHeight,
        };`);
      assert.deepEqual(form, { scrollTop: 0, clipped: false, firstInMenu: true, firstInWindow: true });
      await keys(KEYS.escape);
      await waitForNoElement(session, ".task-card .popover [role=menu]", "Escape to close the menu");
      // The focus came back into the card, so its own Escape closes it.
      await keys(KEYS.escape);
      await waitForNoElement(session, ".task-card", "a second Escape to close the card");
    });

    await t.test("a task dragged with the X pointer onto a sidebar project lands in it", async () => {
      const xdotool = (...args) => runTool(xvfb.display, "xdotool", args);
      // Where the page lies on the screen: a pointer move seen by the page.
      await session.execute(
        "window.__seen = null; document.addEventListener('mousemove', (e) => { window.__seen = [e.screenX - e.clientX, e.screenY - e.clientY, e.clientX, e.clientY]; }, true);",
      );
      const centre = (css) =>
        session.execute("const b = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];", css);
      const [rowX, rowY] = await centre('.task-row[data-task="t2"] .task-title');
      const [main] = (await shownWindows(xvfb.display, app.pid)).filter((w) => w.type === "NORMAL");
      const geometry = await xdotool("getwindowgeometry", "--shell", main.id);
      const at = (name) => Number(new RegExp(`^${name}=(\\d+)$`, "m").exec(geometry)[1]);
      await xdotool("mousemove", String(at("X") + rowX), String(at("Y") + rowY));
      const [, , seenX, seenY] = await until((s) => s !== null, "the page to see the pointer", () => session.execute("return window.__seen;"));
      // The page's origin on the screen, from where the pointer is and where the page saw it.
      const originX = at("X") + rowX - seenX;
      const originY = at("Y") + rowY - seenY;
      const move = (x, y) => xdotool("mousemove", String(originX + x), String(originY + y));
      await move(rowX, rowY);
      await xdotool("mousedown", "1");
      for (const step of [6, 12, 24]) await move(rowX - step, rowY - step);
      await waitForElement(session, '.task-row[data-task="t2"].dragging', "the drag to start");
      const [projectX, projectY] = await centre('.project-row[data-project="p1"]');
      await move(projectX + 4, projectY);
      await move(projectX, projectY);
      await waitForElement(session, '.project-row[data-project="p1"].drop-into', "the project to offer the drop");
      await xdotool("mouseup", "1");
      await until((r) => r[0]?.project_id === "p1", "the task stored in the project", () => select("SELECT project_id FROM tasks WHERE id = 't2'"));
    });
  });
});
