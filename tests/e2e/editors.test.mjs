// The editors in WebKitGTK itself (they measure layout, so a DOM
// implementation will not do): the title field's marks, completion list and
// keys, driven with real key presses through WebKitWebDriver.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { openFixture, press } from "./lib/fixturePage.mjs";
import { waitFor } from "./lib/wait.mjs";
import { KEYS } from "./lib/webdriver.mjs";

const SHOTS = process.env.VIMRA_E2E_SHOTS;

// What the field shows: its text, the marks by class and the "×" count, the
// options of an open list, and what it reported.
const READ = `
  const field = document.querySelector(".snabbfalt .cm-content");
  const plain = field.cloneNode(true);
  for (const widget of plain.querySelectorAll(".nl-avvisa, .cm-placeholder")) widget.remove();
  const marks = [...document.querySelectorAll(".snabbfalt [class^='nl-']:not(.nl-avvisa)")]
    .map((e) => [e.className, e.textContent]);
  const options = [...document.querySelectorAll(".cm-tooltip-autocomplete li")].map((e) => e.textContent);
  const selected = document.querySelector(".cm-tooltip-autocomplete li[aria-selected]")?.textContent ?? null;
  return {
    text: plain.textContent,
    marks,
    keeps: document.querySelectorAll(".snabbfalt .nl-avvisa").length,
    options,
    selected,
    focused: document.activeElement === field,
    events: window.editorEvents.slice(),
  };`;

test("the title field in WebKitGTK", { timeout: 120_000 }, async (t) => {
  const page = await openFixture({ config: "vite.editor.config.ts", html: "editor-fixture.html" });
  const { session, open } = page;
  const read = () => session.execute(READ);
  const fresh = async (query = "") => {
    await open(query);
    await page.focus("Vimra — redigerare");
    await waitFor(async () => (await read()).focused, { timeoutMs: 10_000, what: "the field to take the focus" });
  };
  const until = (check, what) =>
    waitFor(async () => {
      const state = await read();
      return check(state) && state;
    }, { timeoutMs: 5_000, what });
  try {
    await t.test("a date phrase is marked while typing, and its × keeps it as words", async () => {
      await fresh();
      await press(session, "Ring mamma imorgon");
      const marked = await until((s) => s.marks.length === 1, "the date mark");
      assert.deepEqual(marked.marks, [["nl-datum", "imorgon"]]);
      assert.equal(marked.keeps, 1);
      if (SHOTS) {
        for (const tema of ["dark", "light"]) {
          await session.execute(`document.documentElement.dataset.theme = arguments[0];`, tema);
          writeFileSync(join(SHOTS, `titelfalt-${tema}.png`), await session.screenshot());
        }
        await session.execute(`document.documentElement.dataset.theme = "dark";`);
      }
      const keep = await session.findElement(".nl-avvisa");
      await session.click(keep);
      const kept = await until((s) => s.marks.length === 0, "the mark to go");
      assert.equal(kept.keeps, 0);
      assert.equal(kept.text, "Ring mamma imorgon");
      assert.ok(kept.focused, "the field keeps the focus");
      assert.deepEqual(kept.events.filter(([kind]) => kind === "avmarkera"), [["avmarkera", "imorgon"]]);
    });

    await t.test('"#" lists every tag, typing narrows it, Enter applies the choice', async () => {
      await fresh();
      await press(session, "Köp #");
      const all = await until((s) => s.options.length > 0, "the tag list");
      assert.deepEqual(all.options, ["#Hemma", "#Jobb", "#hobby"]);
      assert.equal(all.selected, "#Hemma");
      await press(session, "ho");
      const narrowed = await until((s) => s.options.length === 2, "the narrowed list");
      assert.deepEqual(narrowed.options, ["#hobby", "Skapa tagg ”\u2068ho\u2069”"]);
      // CodeMirror ignores the list's keys for its interaction delay (75 ms)
      // after the list opens or changes, as a person's first key after typing
      // would be; a fast machine gets here sooner than that.
      await new Promise((resolve) => setTimeout(resolve, 150));
      await press(session, "\uE015"); // ArrowDown
      await until((s) => s.selected === "Skapa tagg ”\u2068ho\u2069”", "the second option selected");
      await press(session, "\uE015");
      await until((s) => s.selected === "#hobby", "the selection to wrap to the first");
      await press(session, KEYS.enter);
      const chosen = await until((s) => s.marks.length === 1, "the tag mark");
      assert.equal(chosen.text, "Köp #hobby ");
      assert.deepEqual(chosen.marks, [["nl-tagg", "#hobby"]]);
      assert.deepEqual(chosen.events.filter(([kind]) => kind === "bekrafta"), [["bekrafta", { sort: "tagg", namn: "hobby" }]]);
      assert.ok(!chosen.events.some(([kind]) => kind === "submit"), "Enter on the list submits nothing");
    });

    await t.test("Escape closes the list only; the second cancels; the dismissed mention stays words", async () => {
      await fresh();
      await press(session, "Möte @jo");
      await until((s) => s.options.length === 2, "the project list");
      assert.deepEqual((await read()).options, ["@Jobb", "@Jobb/Planering"]);
      await press(session, KEYS.escape);
      const closed = await until((s) => s.options.length === 0, "the list to close");
      assert.ok(!closed.events.some(([kind]) => kind === "cancel"));
      await press(session, "bb");
      const still = await read();
      assert.deepEqual(still.options, [], "the same mention does not open the list again");
      assert.deepEqual(still.marks, [], "a mention typed by hand is not marked");
      await press(session, KEYS.escape);
      await until((s) => s.events.some(([kind]) => kind === "cancel"), "the cancel");
      await press(session, " #");
      await until((s) => s.options.length === 3, "a new sign to open the list again");
    });

    await t.test("Enter without a list submits; a sign inside a word offers nothing", async () => {
      await fresh();
      await press(session, "a#");
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual((await read()).options, []);
      await press(session, KEYS.enter);
      const done = await until((s) => s.events.some(([kind]) => kind === "submit"), "the submit");
      assert.equal(done.text, "a#");
    });

    await t.test("a pasted line break inserts nothing, and a given text starts wholly selected", async () => {
      await fresh("?text=" + encodeURIComponent("Städa varje fredag"));
      const start = await read();
      assert.deepEqual(start.marks, [["nl-upprepning", "varje fredag"]]);
      const selection = await session.execute(`const s = getSelection(); return s.toString();`);
      assert.equal(selection, "Städa varje fredag");
      const after = await session.execute(`
        const field = document.querySelector(".snabbfalt .cm-content");
        const data = new DataTransfer();
        data.setData("text/plain", "rad ett\\nrad två");
        field.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
        return true;`);
      assert.ok(after);
      assert.equal((await read()).text, "Städa varje fredag");
    });
    await t.test("notes: a heading's signs hidden off the cursor line, the attachment picture, Escape", async () => {
      const text = "## Plan\nLäs **boken**\n![skiss.png](vimra-attachment:A1) och ![](vimra-attachment:B2)";
      await open(`?visa=anteckning&text=${encodeURIComponent(text)}`);
      await page.focus("Vimra — redigerare");
      const look = () =>
        session.execute(`
          const lines = [...document.querySelectorAll(".notes-editor .cm-line")];
          const visible = (line) => {
            const copy = line.cloneNode(true);
            for (const w of copy.querySelectorAll("img, .md-image-missing, .cm-widgetBuffer")) w.remove();
            return copy.textContent;
          };
          const image = document.querySelector(".notes-editor img.md-image");
          return {
            lines: lines.map(visible),
            heading: lines[0].classList.contains("md-heading-line") && !!lines[0].querySelector(".md-h2"),
            headingSize: parseFloat(getComputedStyle(lines[0].querySelector(".md-h2")).fontSize),
            bodySize: parseFloat(getComputedStyle(lines[1]).fontSize),
            image: image && { alt: image.alt, id: image.dataset.attachmentId, loaded: image.complete && image.naturalWidth === 2 },
            missing: document.querySelector(".notes-editor .md-image-missing")?.textContent ?? null,
            events: window.editorEvents.slice(),
          };`);
      const off = await waitFor(async () => {
        const now = await look();
        return now.image?.loaded && now;
      }, { timeoutMs: 5_000, what: "the picture" });
      assert.deepEqual(off.lines, ["Plan", "Läs boken", " och "]);
      assert.ok(off.heading);
      assert.ok(off.headingSize > off.bodySize, "the heading is larger");
      assert.deepEqual(off.image, { alt: "skiss.png", id: "A1", loaded: true });
      assert.equal(off.missing, "bild");
      if (SHOTS) {
        for (const tema of ["dark", "light"]) {
          await session.execute(`document.documentElement.dataset.theme = arguments[0];`, tema);
          writeFileSync(join(SHOTS, `anteckning-${tema}.png`), await session.screenshot());
        }
        await session.execute(`document.documentElement.dataset.theme = "dark";`);
      }
      await session.click(await session.findElement(".notes-editor .md-h2"));
      const on = await waitFor(async () => {
        const now = await look();
        return now.lines[0] === "## Plan" && now;
      }, { timeoutMs: 5_000, what: "the signs on the cursor line" });
      assert.deepEqual(on.lines.slice(1), ["Läs boken", " och "]);
      await session.click(await session.findElement(".notes-editor img.md-image"));
      await waitFor(async () => (await look()).events.some(([kind, id]) => kind === "bild" && id === "A1"), { timeoutMs: 5_000, what: "the press on the picture" });
      await press(session, KEYS.escape);
      const after = await waitFor(async () => {
        const now = await look();
        return now.events.some(([kind]) => kind === "klar") && now;
      }, { timeoutMs: 5_000, what: "Escape to report done" });
      assert.equal(after.events.filter(([kind]) => kind === "klar").length, 1);
      assert.ok(!after.events.some(([kind]) => kind === "change"), "nothing typed, nothing changed");
    });

    await t.test("notes: insertBlock in an editor that never had the focus appends on a line of its own", async () => {
      await open(`?visa=anteckning&text=${encodeURIComponent("Rad ett")}`);
      await waitFor(() => session.execute(`return document.querySelector(".notes-editor .cm-line")?.textContent === "Rad ett";`), {
        timeoutMs: 5_000,
        what: "the notes",
      });
      await session.execute(`document.getElementById("infoga").click();`);
      const changes = await waitFor(async () => {
        const events = await session.execute(`return window.editorEvents.filter(([kind]) => kind === "change");`);
        return events.length > 0 && events;
      }, { timeoutMs: 5_000, what: "the change" });
      assert.equal(changes.at(-1)[1], "Rad ett\n![bild](vimra-attachment:A1)");
    });
  } finally {
    await page.stop();
  }
});
