// Content of any length or direction in the real program: a task in Inkorg
// with a title of a million characters and a tag of 500 letters keeps its
// title and its deadline in view, and a new task is typed under it; words of
// thousands of letters (names of an area, a project, a section, a filter and
// a tag, a task's title, notes, checklist point and comment) leave the
// sidebar, the project page, the open card and the filter pages within the
// window; a name with an unclosed right-to-left override leaves the program's
// own text around it in order. With VIMRA_E2E_SHOTS set to a folder, a
// picture of each screen in both themes is kept there (taken from the X
// display: WebDriver's screenshot of this engine stops answering after a few
// screens, long names or not).
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { windowIdByTitle } from "./lib/desktop.mjs";
import { invokeOk, openDialog, waitForElement, waitForNoElement } from "./lib/page.mjs";
import { signInFromScreen, withSignInApp } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";
import { runTool } from "./lib/xtools.mjs";

const SHOTS = process.env.VIMRA_E2E_SHOTS;
const DB = "sqlite:vimra.db";
const STAMP = "2026-01-01T08:00:00Z";
const ENTER = "\uE007";
const ESCAPE = "\uE00C";

// One word of `n` letters, and a title of `n` characters in words.
const word = (n) => "Långtordutanslut".repeat(Math.ceil(n / 16)).slice(0, n);
const words = (n) => "Protokoll från styrelsemötet med alla bilagor ".repeat(Math.ceil(n / 46)).slice(0, n);
const RLO_NAME = "Faktura\u202efdp.exe";

// What sticks out of the window or out of its column, in the page: the
// document, the two columns and the given elements, each against the box it
// must stay in.
const OVERFLOW = `
  const [extra] = arguments;
  const out = [];
  const page = document.scrollingElement;
  if (page.scrollWidth > innerWidth + 1) out.push("the page is " + page.scrollWidth + " px wide in a window of " + innerWidth);
  for (const css of [".main-area", ".sidebar-body"]) {
    const e = document.querySelector(css);
    if (!e) continue;
    if (e.scrollWidth > e.clientWidth + 1) {
      // Named by the outermost elements that stick out.
      const edge = e.getBoundingClientRect().left + e.clientWidth;
      const clipped = (x) => { for (let at = x.parentElement; at && at !== e; at = at.parentElement) if (getComputedStyle(at).overflowX !== "visible") return true; return false; };
      const wide = [...e.querySelectorAll("*")].filter((x) => x.getBoundingClientRect().right > edge + 1 && !clipped(x) && !(x.parentElement.getBoundingClientRect().right > edge + 1));
      out.push(css + " scrolls to " + e.scrollWidth + " px, " + e.clientWidth + " shown: " + wide.slice(0, 3).map((x) => x.tagName + "." + [...x.classList].join(".")).join(", "));
    }
    const box = e.getBoundingClientRect();
    if (box.right > innerWidth + 1) out.push(css + " ends at " + box.right);
  }
  const main = document.querySelector(".main-area")?.getBoundingClientRect();
  for (const css of extra) {
    const found = [...document.querySelectorAll(css)];
    if (found.length === 0) out.push("nothing matches " + css);
    for (const e of found) {
      const box = e.getBoundingClientRect();
      const inside = e.closest(".sidebar") ? document.querySelector(".sidebar").getBoundingClientRect() : main;
      if (box.width === 0) out.push(css + " has no width");
      if (box.right > inside.right + 1 || box.left < inside.left - 1) out.push(css + " spans " + box.left + "–" + box.right + " of " + inside.left + "–" + inside.right);
    }
  }
  return out;`;

test("long names, long words and names written right to left in the program", { timeout: 300_000 }, async (t) => {
  await withSignInApp({ screen: "1280x800x24" }, async ({ xvfb, app, session }) => {
    const sql = (query, values = []) => invokeOk(session, "sql:execute", { db: DB, query, values });
    const select = (query, values = []) => invokeOk(session, "sql:select", { db: DB, query, values });
    const keys = (...values) =>
      session.performActions([
        { type: "key", id: "tangenter", actions: values.flatMap((v) => [...v]).flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) },
      ]);
    const overflow = (extra = []) => session.execute(OVERFLOW, extra);
    const frames = () => session.executeAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
    const shots = async (name) => {
      if (!SHOTS) return;
      mkdirSync(SHOTS, { recursive: true });
      for (const theme of ["dark", "light"]) {
        await session.execute("document.documentElement.dataset.theme = arguments[0];", theme);
        await frames();
        const id = await windowIdByTitle(xvfb.display, app.pid, "Vimra");
        await runTool(xvfb.display, "import", ["-window", id, join(SHOTS, `langt-${name}-${theme}.png`)], { timeoutMs: 15_000 });
      }
      await session.execute("document.documentElement.dataset.theme = 'dark';");
    };

    await signInFromScreen(session);
    const today = await session.execute(
      "const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;",
    );
    await sql("INSERT INTO areas (id, name, sort_index, created_at, updated_at) VALUES ('o1', $1, 'a0', $2, $2)", [word(3000), STAMP]);
    await sql("INSERT INTO projects (id, area_id, name, sort_index, created_at, updated_at) VALUES ('p1', 'o1', $1, 'a0', $2, $2)", [word(3000), STAMP]);
    await sql("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p2', $1, 'a1', $2, $2)", [RLO_NAME, STAMP]);
    await sql("INSERT INTO headings (id, project_id, name, sort_index, created_at, updated_at) VALUES ('h1', 'p1', $1, 'a0', $2, $2)", [word(3000), STAMP]);
    await sql(
      "INSERT INTO tasks (id, title, notes, when_type, deadline, project_id, heading_id, sort_index, created_at, updated_at) VALUES ('t1', $1, $2, 'anytime', $3, 'p1', 'h1', 'a0', $4, $4)",
      [word(3000), `Anteckning ${word(3000)} slut`, today, STAMP],
    );
    await sql("INSERT INTO tasks (id, title, when_type, deadline, sort_index, created_at, updated_at) VALUES ('t2', $1, 'inbox', $2, 'a0', $3, $3)", [
      words(1_000_000),
      today,
      STAMP,
    ]);
    await sql("INSERT INTO tasks (id, title, when_type, project_id, sort_index, created_at, updated_at) VALUES ('t3', 'Kvitto', 'anytime', 'p2', 'a0', $1, $1)", [STAMP]);
    for (const [id, name, favorite] of [["g1", word(500), 0], ["g2", "t".repeat(500), 0], ["g3", word(3000), 1]]) {
      await sql("INSERT INTO tags (id, name, color, favorite, sort_index, created_at, updated_at) VALUES ($1, $2, 'grön', $3, $1, $4, $4)", [id, name, favorite, STAMP]);
    }
    await sql("INSERT INTO task_tags (task_id, tag_id) VALUES ('t1', 'g1'), ('t2', 'g2')");
    await sql("INSERT INTO checklist_items (id, task_id, title, sort_index, created_at, updated_at) VALUES ('c1', 't1', $1, 'a0', $2, $2)", [word(3000), STAMP]);
    await sql("INSERT INTO comments (id, task_id, body, author_name, written_at, created_at, updated_at) VALUES ('k1', 't1', $1, 'Anna', $2, $2, $2)", [
      `Kommentar ${word(3000)}`,
      STAMP,
    ]);
    await sql("INSERT INTO filters (id, name, query, favorite, sort_index, created_at, updated_at) VALUES ('f1', $1, 'idag', 1, 'a0', $2, $2)", [word(3000), STAMP]);

    const side = (css) => session.execute("document.querySelector(arguments[0]).click();", css);
    await session.execute("[...document.querySelectorAll('.view-row')].find((e) => e.dataset.view === 'inbox').click();");
    await waitForElement(session, '.task-row[data-task="t2"]', "the long row in Inkorg");

    await t.test("a row with a megabyte title and a 500-letter tag keeps its title and its deadline in view", async () => {
      const row = await session.execute(`
        const row = document.querySelector('.task-row[data-task="t2"]');
        const rect = (e) => { const b = e.getBoundingClientRect(); return { left: b.left, right: b.right, width: b.width }; };
        const tag = row.querySelector(".task-tag");
        return {
          row: rect(row),
          title: rect(row.querySelector(".task-title")),
          tag: rect(tag),
          deadline: rect(row.querySelector(".deadline")),
          tagCut: tag.scrollWidth > tag.clientWidth,
          tagTip: tag.dataset.tip,
        };`);
      assert.ok(row.title.width >= row.row.width * 0.4, `the title is ${row.title.width} px of a ${row.row.width} px row`);
      assert.ok(row.deadline.width > 0 && row.deadline.right <= row.row.right + 0.5, `the deadline at ${row.deadline.left}–${row.deadline.right}, the row ends at ${row.row.right}`);
      assert.ok(row.tag.right <= row.deadline.left, "the tag ends before the deadline");
      assert.ok(row.tagCut, "the tag is cut");
      assert.equal(row.tagTip, "t".repeat(500), "the tag's tooltip holds it whole");
      assert.deepEqual(await overflow([".task-row .task-title", ".task-row .deadline"]), []);
      await shots("inkorg");
    });

    await t.test("a new task is typed under that row and saved, and the long title stays whole", async () => {
      await session.execute("document.querySelector('.add-row').click();");
      await waitFor(() => session.execute("return document.activeElement?.closest('.card-title-row') !== null;"), { timeoutMs: 10_000, what: "the new task's title field" });
      await keys("Mjölk och bröd", ENTER);
      await waitForNoElement(session, ".task-card", "the card to close");
      await waitFor(async () => (await select("SELECT count(*) AS n FROM tasks WHERE title = 'Mjölk och bröd' AND when_type = 'inbox'"))[0].n === 1, {
        timeoutMs: 10_000,
        what: "the typed task stored",
      });
      const [long] = await select("SELECT length(title) AS n FROM tasks WHERE id = 't2'");
      assert.equal(long.n, 1_000_000);
    });

    await t.test("long words leave the sidebar, the project page and its open card within the window", async () => {
      await side('.project-row[data-project="p1"]');
      await waitForElement(session, ".group-header", "the project's section");
      await session.execute(`document.querySelector('.task-row[data-task="t1"]').dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));`);
      await waitForElement(session, ".task-card .checklist-title", "the card with its checklist");
      await waitForElement(session, ".task-card .comment-body", "the card's comment");
      await frames();
      assert.deepEqual(
        await overflow([
          ".project-title",
          ".group-header",
          ".task-card",
          ".task-card .card-title",
          ".task-card .notes-editor",
          ".task-card .checklist-item",
          ".task-card .comment-body",
          ".task-card .card-footer",
          ".sidebar .area-row",
          ".sidebar .project-row",
          ".sidebar .side-row",
        ]),
        [],
      );
      const cut = await session.execute(`
        const point = document.querySelector(".task-card .checklist-title");
        const comment = document.querySelector(".task-card .comment-body");
        return { point: point.scrollWidth > point.clientWidth, commentLines: comment.getBoundingClientRect().height / parseFloat(getComputedStyle(comment).lineHeight) };`);
      assert.ok(cut.point, "the checklist point is cut with an ellipsis");
      assert.ok(cut.commentLines >= 2, `the comment's long word breaks over lines (${cut.commentLines} lines)`);
      await shots("projekt-kort");
      await keys(ESCAPE);
      await waitForNoElement(session, ".task-card", "the card to close");
    });

    await t.test("the filter and tag pages keep long names within the window", async () => {
      await session.execute("[...document.querySelectorAll('.side-row')].find((e) => e.textContent === 'Filter och taggar').click();");
      await waitForElement(session, ".filters-row-name", "the filters page");
      assert.deepEqual(await overflow([".filters-row-name"]), []);
      await shots("filter");
      for (const [index, kind, page] of [[0, "filter", ".filter-page"], [1, "tag", ".tag-page"]]) {
        // The pinned filter, then the pinned tag, in the sidebar.
        await session.execute(
          "[...document.querySelectorAll('.sidebar .side-row')].filter((e) => e.querySelector('.color-icon') && e.querySelector('.side-label')?.textContent.startsWith('Långtord'))[arguments[0]].click();",
          index,
        );
        await waitForElement(session, `${page} .title-text`, `the ${kind}'s page`);
        assert.deepEqual(await overflow([".main-area h1", ".main-area h1 .title-text"]), [], kind);
      }
    });

    await t.test("a name with an unclosed right-to-left override leaves the program's own text in order", async () => {
      await side('.project-row[data-project="p2"]');
      await waitForElement(session, '.task-row[data-task="t3"]', "the project's task");
      await session.execute("[...document.querySelectorAll('.project-title-row .icon-button')].find((e) => e.getAttribute('aria-label') === 'Ta bort projektet').click();");
      await waitFor(() => openDialog(session), { timeoutMs: 10_000, what: "the question" });
      const order = await session.execute(`
        const title = document.querySelector(".dialog-titel");
        const text = title.firstChild;
        const at = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1); return r.getBoundingClientRect().left; };
        const s = text.data;
        return {
          text: s,
          // "Ta bort ”" before the name, "”?" after it, left to right as written.
          quoteThenMark: at(s.length - 2) < at(s.length - 1),
          nameBeforeClosing: at(s.indexOf("Faktura")) < at(s.length - 2),
          openingBeforeName: at(s.indexOf("”")) < at(s.indexOf("Faktura")),
        };`);
      assert.equal(order.text, `Ta bort ”\u2068${RLO_NAME}\u2069”?`);
      assert.deepEqual({ ...order, text: undefined }, { text: undefined, quoteThenMark: true, nameBeforeClosing: true, openingBeforeName: true });
      await shots("rtl-fraga");
      await keys(ESCAPE);
      await waitForNoElement(session, ".dialog", "the question to close");
      assert.deepEqual(await select("SELECT deleted_at FROM projects WHERE id = 'p2'"), [{ deleted_at: null }]);
    });
  });
});
