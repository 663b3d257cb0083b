// The task card in the real program, signed in against the loopback fakes:
// a date typed into the title shows in the chip at once and is written only
// when the card closes, a pasted image lands as an attachment with its
// reference in the notes, and a new task asked for from the menu while a
// card is open keeps what was typed in it; the row's context menu plans a
// task, and shows why when the store refuses; a tag made with "Skapa tagg" in
// the title and a when chosen in the chip beside a repeat phrase are stored as
// the chips showed them. With VIMRA_E2E_SHOTS set to a
// folder, pictures of the open card in both themes are kept there.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { invokeOk, waitForElement, waitForNoElement } from "./lib/page.mjs";
import { signInFromScreen, withSignInApp } from "./lib/signin.mjs";
import { sleep, waitFor } from "./lib/wait.mjs";

const SHOTS = process.env.VIMRA_E2E_SHOTS;
const DB = "sqlite:vimra.db";
const END = "\uE010";
// A 2×2 PNG.
const PNG_BASE64 =
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==";

test("the task card in the program", { timeout: 240_000 }, async (t) => {
  await withSignInApp({ screen: "1280x800x24" }, async ({ session }) => {

    const sql = (query, values = []) => invokeOk(session, "sql:execute", { db: DB, query, values });
    const one = async (query, values = []) => (await invokeOk(session, "sql:select", { db: DB, query, values }))[0];
    const text = (css) => session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
    const typeKeys = (...values) =>
      session.performActions([
        { type: "key", id: "tangenter", actions: values.flatMap((value) => [...value]).flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) },
      ]);
    const clickText = async (css, label) => {
      for (const element of await session.findElements(css)) {
        if ((await session.execute("return arguments[0].textContent;", element)).includes(label)) return session.click(element);
      }
      throw new Error(`no ${css} with ${label}`);
    };
    const openCard = async (id) => {
      await waitForElement(session, `.task-row[data-task="${id}"]`, `the row of ${id}`);
      await session.execute(`document.querySelector('.task-row[data-task="${id}"]').dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));`);
      await waitForElement(session, `.task-card[data-card="${id}"] .card-title .cm-content`, `the card of ${id}`);
    };
    const whenChip = () => text(".task-card .card-footer .chip-button .chip-text");
    const shots = async (name) => {
      if (!SHOTS) return;
      mkdirSync(SHOTS, { recursive: true });
      for (const theme of ["light", "dark"]) {
        await session.executeAsync(
          "const [theme, done] = arguments; document.documentElement.dataset.theme = theme; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
          theme,
        );
        // The first picture after a change can still show the frame before it.
        await session.screenshot();
        writeFileSync(join(SHOTS, `${name}-${theme}.png`), await session.screenshot());
      }
    };

    await signInFromScreen(session);

    const today = await session.execute(
      "const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;",
    );
    const tomorrow = await session.execute(
      "const d = new Date(); d.setDate(d.getDate() + 1); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;",
    );
    const stamp = "2026-01-01T08:00:00Z";
    for (const [id, title, key] of [["t1", "Ring Anna", "a1"], ["t2", "Packa", "a2"]]) {
      await sql(
        "INSERT INTO tasks (id, title, when_type, when_date, sort_index, created_at, updated_at) VALUES ($1, $2, 'scheduled', $3, $4, $5, $5)",
        [id, title, today, key, stamp],
      );
    }
    await clickText(".view-row", "Inkorg");
    await clickText(".view-row", "Idag");
    await waitForElement(session, '.task-row[data-task="t2"]', "the tasks in Idag");

    await t.test("imorgon typed in the title shows in the chip at once and is written only at the close", async () => {
      await openCard("t1");
      assert.equal(await whenChip(), "idag");
      await session.click(await session.findElement(".task-card .card-title .cm-content"));
      await typeKeys(END, " imorgon");
      await waitFor(async () => (await whenChip()) === "imorgon", { timeoutMs: 5_000, what: "the chip to show tomorrow" });
      await shots("kort");
      assert.deepEqual(await one("SELECT title, when_date FROM tasks WHERE id = 't1'"), { title: "Ring Anna", when_date: today });
      await session.click(await session.findElement(".task-card button.footer-done"));
      await waitForNoElement(session, ".task-card", "the card to close");
      await waitFor(async () => (await one("SELECT when_date FROM tasks WHERE id = 't1'")).when_date === tomorrow, {
        timeoutMs: 10_000,
        what: "the task planned for tomorrow",
      });
      assert.equal((await one("SELECT title FROM tasks WHERE id = 't1'")).title, "Ring Anna");
    });

    await t.test("a pasted image is attached and its reference goes into the notes", async () => {
      await openCard("t2");
      await session.click(await session.findElement(".task-card .notes-host .cm-content"));
      const pasted = await session.executeAsync(
        `const [base64, done] = arguments;
         const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
         const data = new DataTransfer();
         data.items.add(new File([bytes], "", { type: "image/png" }));
         const field = document.querySelector(".task-card .notes-host .cm-content");
         const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
         field.dispatchEvent(event);
         done(event.defaultPrevented);`,
        PNG_BASE64,
      );
      assert.equal(pasted, true);
      await waitFor(async () => (await one("SELECT COUNT(*) AS n FROM attachments WHERE attachable_id = 't2'")).n === 1, {
        timeoutMs: 10_000,
        what: "the attachment",
      });
      const { id, mime_type } = await one("SELECT id, mime_type FROM attachments WHERE attachable_id = 't2'");
      assert.equal(mime_type, "image/png");
      const reference = `![bild](vimra-attachment:${id})`;
      await waitFor(async () => (await one("SELECT notes FROM tasks WHERE id = 't2'")).notes.includes(reference), {
        timeoutMs: 10_000,
        what: "the reference in the stored notes",
      });
      // Away from the image's line, the notes show the image itself.
      await typeKeys(END, "\uE007", "Klart");
      await waitForElement(session, `.task-card .notes-host img.md-image[data-attachment-id="${id}"]`, "the image in the notes");
      await shots("kort-bild");
    });

    await t.test("a new task from the menu while a card is open keeps what the card had typed", async () => {
      await session.click(await session.findElement(`.task-card[data-card="t2"] .card-title .cm-content`));
      await typeKeys(END, " och tejpa");
      await invokeOk(session, "event:emit", { event: "menu:new-task" });
      await waitFor(async () => (await session.execute("return document.querySelector('.task-card')?.dataset.card ?? null;")) !== "t2", {
        timeoutMs: 10_000,
        what: "the new task's card",
      });
      await waitFor(async () => (await one("SELECT title FROM tasks WHERE id = 't2'")).title === "Packa och tejpa", {
        timeoutMs: 10_000,
        what: "the typed title kept",
      });
      assert.match((await one("SELECT notes FROM tasks WHERE id = 't2'")).notes, /Klart/);
      assert.equal((await one("SELECT COUNT(*) AS n FROM tasks WHERE deleted_at IS NULL")).n, 3);
    });

    await t.test("the row's context menu plans a task without opening its card", async () => {
      await session.execute("document.activeElement?.blur(); document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));");
      await waitForNoElement(session, ".task-card", "the card to close");
      await waitForElement(session, '.task-row[data-task="t2"]', "the row of t2");
      await session.execute(
        `const row = document.querySelector('.task-row[data-task="t2"]');
         const box = row.getBoundingClientRect();
         row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: box.left + 120, clientY: box.top + 10 }));`,
      );
      await waitForElement(session, ".context-menu", "the context menu");
      assert.deepEqual(
        await session.execute("return [...document.querySelectorAll('.context-menu .menu-vardet')].map((e) => e.textContent);"),
        ["Inget projekt", "Inga taggar"],
      );
      await shots("kortmeny");
      // A write the store refuses: its reason at the top of the menu, which stays open.
      await sql("CREATE TRIGGER vagra BEFORE UPDATE OF when_type ON tasks BEGIN SELECT RAISE(ABORT, 'disken är full'); END");
      try {
        await clickText(".context-menu .menu-item", "Imorgon");
        await waitForElement(session, ".context-menu .error-line", "the refusal in the menu");
        assert.match(await text(".context-menu .error-line"), /^Kunde inte spara uppgiften: .*disken är full/);
        await shots("kortmeny-fel");
      } finally {
        await sql("DROP TRIGGER vagra");
      }
      await clickText(".context-menu .menu-item", "Någon gång");
      await waitForNoElement(session, ".context-menu", "the menu to close");
      await waitFor(async () => (await one("SELECT when_type FROM tasks WHERE id = 't2'")).when_type === "someday", {
        timeoutMs: 10_000,
        what: "the task moved to Någon gång",
      });
    });

    // What the title's chips show is what the close stores: a tag made with
    // "Skapa tagg" in the title's list, and a when chosen in the chip while a
    // repeat phrase stands in the title.
    const chipTexts = () => session.execute("return [...document.querySelectorAll('.task-card .card-footer .chip-button .chip-text')].map((e) => e.textContent);");
    const completions = () => session.execute("return [...document.querySelectorAll('.task-card .cm-tooltip-autocomplete li')].map((e) => e.textContent);");
    const titleText = () =>
      session.execute(`
        const copy = document.querySelector(".task-card .card-title .cm-content").cloneNode(true);
        for (const widget of copy.querySelectorAll(".nl-avvisa, .cm-placeholder")) widget.remove();
        return copy.textContent;`);
    const closeCard = async () => {
      await session.click(await session.findElement(".task-card button.footer-done"));
      await waitForNoElement(session, ".task-card", "the card to close");
    };
    const tagsOf = async (id) =>
      (await one("SELECT group_concat(g.name) AS names FROM task_tags tt JOIN tags g ON g.id = tt.tag_id WHERE tt.task_id = $1", [id])).names;

    await t.test("a tag made with Skapa tagg in the title is shown in the chip, created at the close and taken out of the title", async () => {
      await sql(
        "INSERT INTO tasks (id, title, when_type, when_date, sort_index, created_at, updated_at) VALUES ('t3', 'Köpa mjölk', 'scheduled', $1, 'a3', $2, $2)",
        [today, stamp],
      );
      await clickText(".view-row", "Inkorg");
      await clickText(".view-row", "Idag");
      await openCard("t3");
      await session.click(await session.findElement(".task-card .card-title .cm-content"));
      await typeKeys(END, " #handla");
      await waitFor(async () => (await completions()).includes("Skapa tagg ”\u2068handla\u2069”"), { timeoutMs: 5_000, what: "the tag list offering to create handla" });
      // CodeMirror takes the list's keys only after its interaction delay.
      await sleep(150);
      await typeKeys("\uE007");
      await waitFor(async () => (await completions()).length === 0 && (await titleText()) === "Köpa mjölk #handla ", { timeoutMs: 5_000, what: "handla chosen" });
      await waitFor(async () => (await chipTexts())[2] === "handla", { timeoutMs: 5_000, what: "the tag chip to show handla" });
      assert.equal(await tagsOf("t3"), null);
      await closeCard();
      await waitFor(async () => (await tagsOf("t3")) === "handla", { timeoutMs: 10_000, what: "the tag created and linked at the close" });
      assert.deepEqual(await one("SELECT title, when_date FROM tasks WHERE id = 't3'"), { title: "Köpa mjölk", when_date: today });
    });

    await t.test("Imorgon chosen in the chip with a repeat phrase in the title: the chip and the stored task both say tomorrow, and the phrase gives the rule", async () => {
      // A weekday whose next occurrence is neither today nor tomorrow.
      const weekday = await session.execute(
        "const d = new Date(); d.setDate(d.getDate() + 2); return ['söndag', 'måndag', 'tisdag', 'onsdag', 'torsdag', 'fredag', 'lördag'][d.getDay()];",
      );
      await sql(
        "INSERT INTO tasks (id, title, when_type, when_date, sort_index, created_at, updated_at) VALUES ('t4', 'Träna', 'scheduled', $1, 'a4', $2, $2)",
        [today, stamp],
      );
      await clickText(".view-row", "Inkorg");
      await clickText(".view-row", "Idag");
      await openCard("t4");
      await session.click(await session.findElement(".task-card .card-title .cm-content"));
      await typeKeys(END, ` varje ${weekday}`);
      await waitFor(async () => !["idag", "imorgon"].includes(await whenChip()), { timeoutMs: 5_000, what: "the chip to show the repeat's first day" });
      await session.click(await session.findElement(".task-card .card-footer .chip-button"));
      await waitForElement(session, ".task-card .popover [role=menu]", "the when menu");
      await clickText(".popover .menu-item", "Imorgon");
      await waitForNoElement(session, ".task-card .popover [role=menu]", "the menu closed by the choice");
      await waitFor(async () => (await whenChip()) === "imorgon", { timeoutMs: 5_000, what: "the chip to show the chosen day" });
      await closeCard();
      await waitFor(async () => (await one("SELECT title FROM tasks WHERE id = 't4'")).title === "Träna", { timeoutMs: 10_000, what: "the phrase applied" });
      const saved = await one("SELECT when_type, when_date, repeat_rule FROM tasks WHERE id = 't4'");
      assert.deepEqual([saved.when_type, saved.when_date], ["scheduled", tomorrow]);
      const english = { söndag: "sunday", måndag: "monday", tisdag: "tuesday", onsdag: "wednesday", torsdag: "thursday", fredag: "friday", lördag: "saturday" };
      assert.deepEqual(JSON.parse(saved.repeat_rule).pattern.daysOfWeek, [english[weekday]]);
    });
  });
});
