// The inline name fields and the task card's keys in the real program,
// signed in against the loopback fakes. Every field that appears (a new or
// renamed area, a new project, a renamed project or section, a new section,
// a section's notes, a new tag, a new filter's name and an empty query) has
// the keyboard as soon as it shows, also after other fields have been used in
// the same page: what is typed lands in the field, and the window's one-key
// commands (Space ticks, "t", "a", "s" re-plan, "n" makes a task) never see
// it. A card takes the keys it needs however it was opened, so Escape closes
// it without a click; and a new section left unnamed by Escape goes away.
import assert from "node:assert/strict";
import { test } from "node:test";

import { invokeOk, waitForElement, waitForNoElement } from "./lib/page.mjs";
import { signInFromScreen, withSignInApp } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";
import { KEYS } from "./lib/webdriver.mjs";

const DB = "sqlite:vimra.db";
const CONTROL = "\uE009";

test("inline edit fields and the card's keys in the program", { timeout: 180_000 }, async (t) => {
  await withSignInApp({ screen: "1280x800x24" }, async ({ session }) => {
    const sql = (query, values = []) => invokeOk(session, "sql:execute", { db: DB, query, values });
    const rowsOf = (query, values = []) => invokeOk(session, "sql:select", { db: DB, query, values });
    const text = (css) => session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
    const keys = (...values) =>
      session.performActions([
        { type: "key", id: "tangenter", actions: values.flatMap((value) => [...value]).flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) },
      ]);
    const selectAll = () =>
      session.performActions([
        { type: "key", id: "tangenter", actions: [CONTROL, "a"].map((value) => ({ type: "keyDown", value })).concat(["a", CONTROL].map((value) => ({ type: "keyUp", value }))) },
      ]);
    const pointer = (actions) => session.performActions([{ type: "pointer", id: "mus", parameters: { pointerType: "mouse" }, actions }]);
    const hover = async (css) => pointer([{ type: "pointerMove", origin: await waitForElement(session, css), x: 0, y: 0 }]);
    const clickText = async (css, label) => {
      for (const element of await session.findElements(css)) {
        if ((await session.execute("return arguments[0].textContent;", element)).includes(label)) return session.click(element);
      }
      throw new Error(`no ${css} with ${label}`);
    };
    const click = async (css) => session.click(await waitForElement(session, css));
    const same = (want) => (got) => JSON.stringify(got) === JSON.stringify(want);
    // Waits until `check` holds for what `read` gives; a timeout names the last value read.
    const until = async (read, check, what) => {
      let last;
      await waitFor(async () => check((last = await read())), { timeoutMs: 10_000, what }).catch((e) => {
        throw new Error(`${what}: last seen ${JSON.stringify(last)}`, { cause: e });
      });
    };
    // Waits until the focus is in the element `css`; a timeout says where it is instead.
    const focusIn = (css, what = css) =>
      until(
        () =>
          session.execute(
            `const want = document.querySelector(arguments[0]);
             const at = document.activeElement;
             if (want && (want === at || want.contains(at))) return true;
             return { field: want !== null, focus: at ? at.tagName + "." + at.className : null };`,
            css,
          ),
        (got) => got === true,
        `the focus in the field of ${what}`,
      );
    const selectTask = async (id) => {
      await click(`.task-row[data-task="${id}"] .task-title`);
      await waitForElement(session, `.task-row.selected[data-task="${id}"]`, `${id} selected`);
    };
    // The tasks as the window's keys would change them: ticked, re-planned, made.
    const taskState = () => rowsOf("SELECT id, title, completed_at, when_type, when_date FROM tasks WHERE deleted_at IS NULL ORDER BY id");
    let tasksBefore;
    const tasksUntouched = async (what) => assert.deepEqual(await taskState(), tasksBefore, `no task changed by the keys typed into ${what}`);

    await signInFromScreen(session);

    const today = await session.execute(
      "const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;",
    );
    const stamp = "2026-01-01T08:00:00Z";
    await sql("INSERT INTO areas (id, name, sort_index, created_at, updated_at) VALUES ('o1', 'Jobb', 'a0', $1, $1)", [stamp]);
    await sql("INSERT INTO projects (id, area_id, name, sort_index, created_at, updated_at) VALUES ('p1', 'o1', 'Flytten', 'a0', $1, $1)", [stamp]);
    await sql("INSERT INTO headings (id, project_id, name, sort_index, created_at, updated_at) VALUES ('h1', 'p1', 'Packning', 'a0', $1, $1)", [stamp]);
    await sql(
      "INSERT INTO tasks (id, title, when_type, when_date, sort_index, created_at, updated_at) VALUES ('t1', 'Ringa', 'scheduled', $1, 'a1', $2, $2)",
      [today, stamp],
    );
    await sql(
      "INSERT INTO tasks (id, title, when_type, project_id, sort_index, created_at, updated_at) VALUES ('t2', 'Bära', 'anytime', 'p1', 'a2', $1, $1)",
      [stamp],
    );
    tasksBefore = await taskState();
    const showToday = async () => {
      await clickText(".view-row", "Inkorg");
      await clickText(".view-row", "Idag");
      await waitForElement(session, '.task-row[data-task="t1"]', "the task in Idag");
    };
    await showToday();

    await t.test("new and renamed areas take the keys, one after the other", async () => {
      const cases = [
        // [what, how the field opens, the text typed, how it is left, the stored name]
        ["a new area", () => click(".new-area"), "Hemma tas ner", () => keys(KEYS.enter)],
        ["a second new area", () => click(".new-area"), "Stugan tas ner", () => keys(KEYS.enter)],
        ["an area renamed by a click", () => clickText(".area-name", "Jobb"), "Jobbet tas ner", () => click(".main-area h1")],
      ];
      for (const [what, open, typed, leave] of cases) {
        await selectTask("t1");
        await open();
        await focusIn(".side-input", what);
        await selectAll();
        await keys(typed);
        await leave();
        await waitForNoElement(session, ".side-input", `the field of ${what} to close`);
        await until(() => rowsOf("SELECT COUNT(*) AS n FROM areas WHERE name = $1 AND deleted_at IS NULL", [typed]), same([{ n: 1 }]), `${what} named`);
        await tasksUntouched(what);
      }
    });

    await t.test("a new project from an area's row takes its name", async () => {
      await selectTask("t1");
      await hover('.area-block[data-area="o1"] .area-row');
      await click('.area-block[data-area="o1"] [aria-label="Nytt projekt i området"]');
      await focusIn(".project-title-input");
      await keys("Kontoret tas ner", KEYS.enter);
      await until(
        () => rowsOf("SELECT area_id FROM projects WHERE name = 'Kontoret tas ner' AND deleted_at IS NULL"),
        same([{ area_id: "o1" }]),
        "the new project named",
      );
      await tasksUntouched("the new project's name");
    });

    await t.test("a project's title, its sections and a section's notes take the keys", async () => {
      await clickText(".side-row", "Flytten");
      await waitForElement(session, '.task-row[data-task="t2"]', "the project's task");

      await selectTask("t2");
      await click("h1.project-title");
      await focusIn(".project-title-input");
      await selectAll();
      await keys("Flytten tas ner", KEYS.enter);
      await until(() => rowsOf("SELECT name FROM projects WHERE id = 'p1'"), same([{ name: "Flytten tas ner" }]), "the project renamed");
      await tasksUntouched("the project's title");

      await selectTask("t2");
      await clickText(".list-footer .add-row", "Ny sektion");
      await focusIn(".heading-input");
      await keys("Kartonger tas ner", KEYS.enter);
      await until(
        () => rowsOf("SELECT name FROM headings WHERE project_id = 'p1' AND deleted_at IS NULL ORDER BY sort_index"),
        same([{ name: "Packning" }, { name: "Kartonger tas ner" }]),
        "the new section named",
      );
      await tasksUntouched("the new section's name");

      await selectTask("t2");
      await clickText(".heading-name", "Packning");
      await focusIn(".heading-input");
      await selectAll();
      await keys("Packning tas ner");
      // Leaving the field by a press elsewhere stores the name.
      await selectTask("t2");
      await until(() => rowsOf("SELECT name FROM headings WHERE id = 'h1'"), same([{ name: "Packning tas ner" }]), "the section renamed");
      await tasksUntouched("the section's name");

      await hover('.group-header:has(.heading-name)');
      await click('.group-header [aria-label="Lägg till anteckning"]');
      await focusIn(".heading-notes .cm-content");
      await keys("Kolla tas ner");
      await until(() => rowsOf("SELECT notes FROM headings WHERE id = 'h1'"), same([{ notes: "Kolla tas ner" }]), "the section's notes stored");
      await tasksUntouched("the section's notes");
    });

    await t.test("a new section left by Escape goes away again", async () => {
      const sections = () => rowsOf("SELECT name FROM headings WHERE project_id = 'p1' AND deleted_at IS NULL ORDER BY sort_index");
      const before = await sections();
      await clickText(".list-footer .add-row", "Ny sektion");
      await focusIn(".heading-input");
      await keys(KEYS.escape);
      await waitForNoElement(session, ".heading-input", "the section's field to close");
      await until(sections, same(before), "no section left behind");
      await until(
        () => session.execute("return [...document.querySelectorAll('.group-header .group-label')].map((e) => e.textContent);"),
        same(before.map((h) => h.name)),
        "the shown sections",
      );
    });

    await t.test("a new tag, a new filter's name and an empty query take the keys", async () => {
      await clickText(".side-row", "Filter och taggar");
      await until(() => text(".main-area h1"), same("Filter och taggar"), "the overview");

      await click('[aria-label="Ny tagg"]');
      await focusIn(".filters-new-tag");
      await keys("packat tas ner", KEYS.enter);
      await until(() => rowsOf("SELECT COUNT(*) AS n FROM tags WHERE name = 'packat tas ner' AND deleted_at IS NULL"), same([{ n: 1 }]), "the new tag");

      await click('[aria-label="Nytt filter"]');
      await focusIn(".filter-page .title-field");
      await selectAll();
      await keys("Resan tas ner", KEYS.enter);
      await until(
        () => rowsOf("SELECT name, query FROM filters WHERE deleted_at IS NULL"),
        same([{ name: "Resan tas ner", query: "" }]),
        "the new filter named",
      );

      // Shown again with its query still empty, the page gives the query field the keys.
      await clickText(".side-row", "Filter och taggar");
      await clickText(".filters-row", "Resan tas ner");
      await focusIn(".filter-query-field");
      await keys("inget datum & !#stan", KEYS.enter);
      await until(() => rowsOf("SELECT query FROM filters WHERE deleted_at IS NULL"), same([{ query: "inget datum & !#stan" }]), "the query stored");
      await tasksUntouched("the filter's fields");
    });

    await t.test("a card takes its keys however it was opened", async () => {
      await showToday();
      const openings = [
        ["Enter on the selected task", async () => (await selectTask("t1"), keys(KEYS.enter)), "t1", null],
        [
          "a double click on the row",
          async () => {
            const title = await waitForElement(session, '.task-row[data-task="t1"] .task-title');
            const press = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
            await pointer([{ type: "pointerMove", origin: title, x: 0, y: 0 }, ...press, ...press]);
          },
          "t1",
          null,
        ],
        ["the key n", async () => (await selectTask("t1"), keys("n")), null, "Handla tas ner"],
        ["the menu's new task", () => invokeOk(session, "event:emit", { event: "menu:new-task" }), null, "Diska tas ner"],
      ];
      for (const [how, open, id, typed] of openings) {
        const made = await rowsOf("SELECT COUNT(*) AS n FROM tasks");
        await open();
        const card = await waitFor(() => session.execute("return document.querySelector('.task-card')?.dataset.card ?? null;"), {
          timeoutMs: 10_000,
          what: `the card opened by ${how}`,
        });
        if (id) assert.equal(card, id, how);
        if (typed) {
          await focusIn(".task-card .card-title .cm-content");
          await keys(typed);
        }
        await keys(KEYS.escape);
        await waitForNoElement(session, ".task-card", `the card opened by ${how} to close by Escape`);
        if (typed) {
          await until(() => rowsOf("SELECT title FROM tasks WHERE id = $1", [card]), same([{ title: typed }]), `the title typed after ${how}`);
          assert.deepEqual(await rowsOf("SELECT COUNT(*) AS n FROM tasks"), [{ n: made[0].n + 1 }], `one task made by ${how}`);
          tasksBefore = await taskState();
        } else {
          await tasksUntouched(`the card opened by ${how}`);
        }
      }
      await session.releaseActions();
    });
  });
});
