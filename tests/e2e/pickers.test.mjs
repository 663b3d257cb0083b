// The pickers' chips in WebKitGTK itself, on the real store: a footer at the
// bottom of a fixture page (as in the task card: the deadline at the right,
// aligned to its right edge) whose menus must open upwards inside the window, the deadline written through the bridge host to
// a real vimra.db and read back into the chip, the date row refusing a year
// before 1000, and the project and tag menus reading and writing the store.
// Today is fixed at Monday 14 December 2026.
import assert from "node:assert/strict";
import { test } from "node:test";

import { openFixture, press } from "./lib/fixturePage.mjs";
import { waitFor } from "./lib/wait.mjs";
import { KEYS } from "./lib/webdriver.mjs";

const DB = "sqlite:vimra.db";
const STAMP = "2026-01-01T08:00:00Z";

// The open menu: its rows, whether it lies wholly inside the window and above
// the chips; the chips' texts, the deadline chip's mark, the focused
// element's name, and what the chips reported.
const READ = `
  const menu = document.querySelector(".popover [role=menu]");
  const box = menu && menu.getBoundingClientRect();
  const chips = [...document.querySelectorAll("button.chip")];
  const deadline = chips.at(-1);
  return {
    rows: menu ? [...menu.querySelectorAll(".menu-item, .menu-date-label")].map((e) => e.textContent) : [],
    inside: box ? box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth : null,
    aboveChips: box ? box.bottom <= chips[0].getBoundingClientRect().top + 1 : null,
    chips: chips.map((c) => c.textContent),
    overdue: !!deadline?.querySelector(".overdue"),
    focused: document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? null,
    events: window.editorEvents.slice(),
  };`;

test("the pickers in WebKitGTK on the real store", { timeout: 180_000 }, async (t) => {
  const page = await openFixture({ config: "vite.editor.config.ts", html: "editor-fixture.html", bridge: true });
  const { session, open, invoke } = page;
  const read = () => session.execute(READ);
  const until = (check, what) =>
    waitFor(
      async () => {
        const state = await read();
        return check(state) && state;
      },
      { timeoutMs: 5_000, what },
    );
  const clickText = async (css, label) => {
    for (const element of await session.findElements(css)) {
      if ((await session.execute("return arguments[0].textContent;", element)) === label) return session.click(element);
    }
    throw new Error(`no ${css} reading ${label}`);
  };
  const chip = async (index) => session.click((await session.findElements("button.chip"))[index]);
  const deadlineOf = async (id) => (await invoke("sql:select", { db: DB, query: "SELECT deadline FROM tasks WHERE id = $1", values: [id] }))[0].deadline;

  try {
    await invoke("sql:load", { db: DB });
    const sql = (query, values = []) => invoke("sql:execute", { db: DB, query, values });
    await sql("INSERT INTO tasks (id, title, sort_index, created_at, updated_at) VALUES ('T1', 'Deklarera', 'a0', $1, $1)", [STAMP]);
    await sql("INSERT INTO areas (id, name, sort_index, created_at, updated_at) VALUES ('A1', 'Hemma', 'a0', $1, $1)", [STAMP]);
    await sql(
      `INSERT INTO projects (id, name, area_id, sort_index, created_at, updated_at) VALUES
         ('P1', 'Trädgården', 'A1', 'a0', $1, $1), ('P2', 'Flytten', NULL, 'a1', $1, $1)`,
      [STAMP],
    );
    await sql("INSERT INTO headings (id, project_id, name, sort_index, created_at, updated_at) VALUES ('H1', 'P1', 'Vår', 'a0', $1, $1)", [STAMP]);
    await sql("INSERT INTO tags (id, name, sort_index, created_at, updated_at) VALUES ('G1', 'hem', 'a0', $1, $1)", [STAMP]);

    await open("?visa=valjare&brygga&uppgift=T1");
    await page.focus("Vimra — redigerare");
    await until((s) => s.chips.length === 4, "the four chips");

    await t.test("the deadline chip: written to the store, shown, marked once the day has come, taken away", async () => {
      assert.deepEqual((await read()).chips, ["Inkorg", "Inget projekt", "Taggar", "Deadline"]);
      await chip(3);
      const opened = await until((s) => s.rows.length > 0, "the deadline menu");
      assert.deepEqual(opened.rows, ["Datum"], "no way to take away a deadline that is not there");
      assert.equal(opened.inside, true, "the menu lies inside the window");
      assert.equal(opened.aboveChips, true, "at the bottom of the window the menu opens upwards");

      // The date field, as a person types into it: a year before 1000 counts for nothing.
      const field = await session.findElement('input[aria-label="Datum"]');
      await session.execute("arguments[0].focus();", field);
      const typeDate = (iso) =>
        session.execute(
          `const [field, iso] = arguments;
           const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
           setter.call(field, iso);
           field.dispatchEvent(new Event("input", { bubbles: true }));
           return field.value;`,
          field,
          iso,
        );
      await typeDate("0999-12-14");
      const refused = await session.execute('return document.querySelector(".menu-date-row button").disabled;');
      assert.equal(refused, true, "the confirm button stays disabled for year 999");
      await press(session, KEYS.enter);
      assert.equal(await deadlineOf("T1"), null);
      assert.ok((await read()).rows.length > 0, "Enter kept the menu open");

      await typeDate("2026-12-14");
      await press(session, KEYS.enter);
      const today = await until((s) => s.rows.length === 0 && s.chips[3] === "idag", "the chip to show today");
      assert.equal(today.overdue, true, "a deadline of today is marked");
      assert.equal(await deadlineOf("T1"), "2026-12-14");

      await chip(3);
      await until((s) => s.rows.includes("Ta bort deadline"), "the menu with the deadline");
      await clickText(".popover .menu-item", "Ta bort deadline");
      const gone = await until((s) => s.rows.length === 0 && s.chips[3] === "Deadline", "the chip without a deadline");
      assert.equal(gone.overdue, false);
      assert.equal(await deadlineOf("T1"), null);
    });

    await t.test("the when chip hands back its row and shows the day", async () => {
      await chip(0);
      const menu = await until((s) => s.rows.length > 0, "the when menu");
      assert.deepEqual(menu.rows, ["Idag", "Imorgon", "Nästa vecka", "När som helst", "Någon gång", "Inkorg", "Välj datum"]);
      assert.equal(menu.inside, true);
      await clickText(".popover .menu-item", "Nästa vecka");
      const picked = await until((s) => s.rows.length === 0, "the menu to close");
      assert.deepEqual(picked.events.at(-1), ["nar", ["scheduled", "2026-12-21"]]);
      assert.equal(picked.chips[0], "21 dec");
    });

    await t.test("the project menu reads the store and picks a section", async () => {
      await chip(1);
      const menu = await until((s) => s.rows.includes("Flytten"), "the project menu");
      assert.equal(menu.inside, true);
      assert.deepEqual(menu.rows, ["Inget projekt", "Trädgården", "Flytten"]);
      await session.click(await session.findElement('button[aria-label="Välj sektion i \u2068Trädgården\u2069"]'));
      await until((s) => s.rows.includes("Vår"), "the sections of Trädgården");
      await clickText(".popover .menu-item", "Vår");
      const picked = await until((s) => s.rows.length === 0, "the menu to close");
      assert.deepEqual(picked.events.at(-1), ["projekt", ["P1", "H1"]]);
      assert.equal(picked.chips[1], "Trädgården/ Vår");
    });

    await t.test("the tag menu takes the focus, creates a tag with Enter and stays open; Escape closes it", async () => {
      await chip(2);
      const menu = await until((s) => s.focused === "Sök tagg", "the search field to take the focus");
      assert.equal(menu.inside, true);
      await press(session, "Hemma");
      await until((s) => s.rows.includes("Skapa tagg ”\u2068Hemma\u2069”"), "the row that creates");
      await press(session, KEYS.enter);
      const created = await until((s) => s.chips[2] === "Hemma", "the new tag chosen");
      assert.ok(created.rows.length > 0, "the menu stays open");
      const stored = await invoke("sql:select", { db: DB, query: "SELECT name FROM tags WHERE deleted_at IS NULL ORDER BY name COLLATE NOCASE", values: [] });
      assert.deepEqual(stored, [{ name: "hem" }, { name: "Hemma" }]);
      await press(session, KEYS.escape);
      const closed = await until((s) => s.rows.length === 0, "Escape to close the menu");
      assert.equal(closed.focused, "Hemma", "the focus goes back to the chip");
    });
  } finally {
    await page.stop();
  }
});
