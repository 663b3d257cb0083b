// The quick-entry panel as a person uses it, in the real program signed in
// against the loopback fakes: the system-wide shortcut pressed through XTEST
// (xdotool) opens the panel with its title field ready for typing; a typed
// line with a chosen tag is saved as a task that the main window lists at
// once; Enter pressed twice makes one task; the chips' menus are held to
// their height and in the page's font, and Enter after a choice made with
// the pointer saves; a project and a tag made after the start are offered;
// Enter after a tag and more words stores what the chips show; a new
// combination recorded in the settings is stored and opens the panel from
// then on; and the program's output names no user.
import assert from "node:assert/strict";
import { test } from "node:test";

import { startApp } from "./lib/app.mjs";
import { becomes, inWindow, invokeOk, waitForElement } from "./lib/page.mjs";
import { clickSignIn, prepareSignIn } from "./lib/signin.mjs";
import { sleep, waitFor } from "./lib/wait.mjs";
import { runTool, shownWindows } from "./lib/xtools.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const DB = "sqlite:vimra.db";

test("the quick-entry panel in the program", { timeout: 240_000 }, async (t) => {
  const xvfb = await startXvfb({ screen: "1280x800x24" });
  let setup;
  let app;
  try {
    setup = await prepareSignIn();
    app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
    const { session } = app;
    const xdotool = (...args) => runTool(xvfb.display, "xdotool", args);
    const sql = (query, values = []) => invokeOk(session, "sql:select", { db: DB, query, values });
    const text = (css) => session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
    const rows = () => session.execute("return [...document.querySelectorAll('.task-row .task-title')].map((e) => e.textContent);");
    const clickText = async (css, label) => {
      for (const element of await session.findElements(css)) {
        if ((await session.execute("return arguments[0].textContent;", element)).includes(label)) return session.click(element);
      }
      throw new Error(`no ${css} with ${label}`);
    };

    await app.waitUntilReady();
    await becomes(session, "visible", "main to be shown by its start-up");
    await waitFor(async () => (await text(".sign-in-button")) === "Logga in med Microsoft", { timeoutMs: 10_000, what: "the sign-in screen" });
    await clickSignIn(session);
    await waitFor(async () => (await text(".main-area h1")) === "Idag", { timeoutMs: 20_000, what: "the layout on Idag" });
    const { panel } = await app.mainAndPanel();
    const tomorrow = await session.execute(
      "const d = new Date(); d.setDate(d.getDate() + 1); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;",
    );
    await clickText(".view-row", "Kommande");
    await waitFor(async () => (await text(".main-area h1")) === "Kommande", { timeoutMs: 10_000, what: "the view Kommande" });

    // What the panel's page shows: shown or not, the focused field, its text, the completion list.
    const panelState = () =>
      inWindow(session, panel, () =>
        session.execute(`
          const field = document.querySelector(".snabbfalt .cm-content");
          // The typed text, without the placeholder and the phrases' "×".
          const plain = (e) => {
            const copy = e.cloneNode(true);
            for (const widget of copy.querySelectorAll(".nl-avvisa, .cm-placeholder")) widget.remove();
            return copy.textContent;
          };
          return {
            visibility: document.visibilityState,
            focused: !!field && document.activeElement === field && document.hasFocus(),
            text: field ? plain(field) : null,
            options: [...document.querySelectorAll(".cm-tooltip-autocomplete li")].map((e) => e.textContent),
            selected: document.querySelector(".cm-tooltip-autocomplete li[aria-selected]")?.textContent ?? null,
          };`),
      );
    const panelBecomes = async (check, what) => {
      let last = null;
      try {
        return await waitFor(
          async () => {
            last = await panelState();
            return check(last) && last;
          },
          { timeoutMs: 10_000, what },
        );
      } catch (e) {
        throw new Error(`${e.message}; the panel: ${JSON.stringify(last)}`, { cause: e });
      }
    };
    const chipTexts = () => inWindow(session, panel, () => session.execute("return [...document.querySelectorAll('.panel-footer .chip-text')].map((e) => e.textContent);"));
    const taskTitled = (title) =>
      sql(
        `SELECT t.title, t.when_type, t.when_date, group_concat(g.name) AS tags FROM tasks t
           LEFT JOIN task_tags tt ON tt.task_id = t.id LEFT JOIN tags g ON g.id = tt.tag_id
         WHERE t.title = $1 AND t.deleted_at IS NULL GROUP BY t.id`,
        [title],
      );

    await t.test("the shortcut opens the panel with the title field focused", async () => {
      assert.equal((await panelState()).visibility, "hidden");
      await xdotool("key", "--clearmodifiers", "ctrl+alt+space");
      await panelBecomes((s) => s.visibility === "visible" && s.focused, "the panel shown with its field focused");
      assert.match(app.stdout.text, /\[mätning\] Förskapat: \d+\.\d\d ms/);
    });

    await t.test("a typed line with the tag chosen from the list is saved, and main lists it", async () => {
      await xdotool("type", "--delay", "20", "Ring mamma imorgon #x");
      // No tag exists yet: the list offers to create it, which happens at the save.
      const listed = await panelBecomes((s) => s.options.length > 0, "the tag list");
      assert.deepEqual([listed.options, listed.selected], [["Skapa tagg ”\u2068x\u2069”"], "Skapa tagg ”\u2068x\u2069”"]);
      // CodeMirror takes the list's keys only after its interaction delay.
      await sleep(150);
      await xdotool("key", "Return");
      await panelBecomes((s) => s.options.length === 0 && s.text.endsWith("#x "), "x chosen");
      await xdotool("key", "Return");
      await panelBecomes((s) => s.visibility === "hidden", "the panel to hide after the save");
      assert.deepEqual(await taskTitled("Ring mamma"), [{ title: "Ring mamma", when_type: "scheduled", when_date: tomorrow, tags: "x" }]);
      assert.deepEqual(await sql("SELECT count(*) AS n FROM tags WHERE name = 'x'"), [{ n: 1 }]);
      await waitFor(async () => (await rows()).includes("Ring mamma"), { timeoutMs: 10_000, what: "main's list to show the new task" });
    });

    await t.test("Enter pressed twice at once makes one task", async () => {
      await xdotool("key", "--clearmodifiers", "ctrl+alt+space");
      await panelBecomes((s) => s.visibility === "visible" && s.focused && s.text === "", "the panel shown empty");
      await xdotool("type", "--delay", "20", "Dubbelt");
      await panelBecomes((s) => s.text === "Dubbelt", "the typed text");
      await xdotool("key", "--delay", "0", "Return", "Return");
      await panelBecomes((s) => s.visibility === "hidden", "the panel to hide after the save");
      await waitFor(async () => (await taskTitled("Dubbelt")).length > 0, { timeoutMs: 10_000, what: "the task to be stored" });
      // Whatever the second Enter started has been written well within this.
      await sleep(1_000);
      assert.equal((await taskTitled("Dubbelt")).length, 1);
    });

    await t.test("the chips' menus: the when menu held to 320 px, the repeat form whole, the tag list in the menus' font, and Enter after a choice with the pointer saves", async () => {
      const inPanel = (script) => inWindow(session, panel, () => session.execute(script));
      const clickInPanel = (css, label) =>
        inWindow(session, panel, async () => {
          for (const element of await session.findElements(css)) {
            if ((await session.execute("return arguments[0].textContent;", element)) === label) return session.click(element);
          }
          throw new Error(`no ${css} reading ${label}`);
        });
      const menuBecomes = (check, what) =>
        waitFor(
          async () => {
            const menu = await inPanel(`
              const menu = document.querySelector(".popover [role=menu]");
              if (!menu) return null;
              const first = (menu.querySelector(".upprepningsform .form-row") ?? menu.firstElementChild).getBoundingClientRect();
              const box = menu.getBoundingClientRect();
              return {
                height: box.height,
                maxHeight: getComputedStyle(menu).maxHeight,
                scrolls: menu.scrollHeight > menu.clientHeight + 1,
                firstInSight: first.top >= box.top && first.bottom <= box.bottom,
                form: !!menu.querySelector(".upprepningsform"),
                font: getComputedStyle(menu.querySelector(".menu-item, button")).fontFamily,
              };`);
            // A closed menu reads null.
            return check(menu) && (menu ?? true);
          },
          { timeoutMs: 10_000, what },
        );

      await xdotool("key", "--clearmodifiers", "ctrl+alt+space");
      await panelBecomes((s) => s.visibility === "visible" && s.focused && s.text === "", "the panel shown empty");
      // Letters of the keyboard's own map only: xdotool types any other by remapping a key, and a busy engine
      // can read that key before it has the new map (the letter is then lost).
      await xdotool("type", "--delay", "20", "Handla mat #x");
      await panelBecomes((s) => s.options.length > 0, "the tag list");
      const listFont = await inPanel("return getComputedStyle(document.querySelector('.cm-tooltip-autocomplete li')).fontFamily;");
      await xdotool("key", "BackSpace", "BackSpace");
      await panelBecomes((s) => s.options.length === 0 && s.text === "Handla mat ", "the tag list closed");

      await inWindow(session, panel, async () => session.click((await session.findElements(".panel-footer button.chip"))[0]));
      const menu = await menuBecomes((m) => m !== null, "the when menu");
      assert.deepEqual(
        { maxHeight: menu.maxHeight, heldTo320: menu.height <= 320, scrolls: menu.scrolls, listFont },
        { maxHeight: "320px", heldTo320: true, scrolls: true, listFont: menu.font },
      );
      await clickInPanel(".popover .menu-item", "Egen…");
      const form = await menuBecomes((m) => m?.form, "the repeat form");
      assert.deepEqual({ maxHeight: form.maxHeight, scrolls: form.scrolls, firstInSight: form.firstInSight }, { maxHeight: "none", scrolls: false, firstInSight: true });
      await clickInPanel(".popover button", "Avbryt");
      await menuBecomes((m) => m && !m.form, "the menu again");
      await clickInPanel(".popover .menu-item", "Imorgon");
      await menuBecomes((m) => m === null, "the menu closed by the choice");
      await xdotool("key", "Return");
      await panelBecomes((s) => s.visibility === "hidden", "Enter to save and hide the panel");
      assert.deepEqual(await taskTitled("Handla mat"), [{ title: "Handla mat", when_type: "scheduled", when_date: tomorrow, tags: null }]);
    });

    await t.test("a project and a tag made after the start are offered in the panel, and the line is stored as its chips showed it", async () => {
      // Made in the main window after the panel's page has read its lists.
      const stamp = "2026-01-01T08:00:00Z";
      await invokeOk(session, "sql:execute", {
        db: DB,
        query: "INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p-kvartal', 'Kvartal', 'k1', $1, $1)",
        values: [stamp],
      });
      await invokeOk(session, "sql:execute", {
        db: DB,
        query: "INSERT INTO tags (id, name, sort_index, created_at, updated_at) VALUES ('g-viktig', 'viktig', 'k1', $1, $1)",
        values: [stamp],
      });

      await xdotool("key", "--clearmodifiers", "ctrl+alt+space");
      await panelBecomes((s) => s.visibility === "visible" && s.focused && s.text === "", "the panel shown empty");
      await xdotool("type", "--delay", "20", "Rapport @Kva");
      // The list is read once the whole word is in: xdotool's keys arrive one by one.
      const projects = await panelBecomes((s) => s.text === "Rapport @Kva" && s.options.length > 0, "the project list");
      assert.deepEqual(projects.options, ["@Kvartal"]);
      await sleep(150);
      await xdotool("key", "Return");
      await panelBecomes((s) => s.options.length === 0 && s.text === "Rapport @Kvartal ", "Kvartal chosen");
      await xdotool("type", "--delay", "20", "#vi");
      const tags = await panelBecomes((s) => s.text === "Rapport @Kvartal #vi" && s.options.includes("Skapa tagg ”\u2068vi\u2069”"), "the tag list");
      assert.deepEqual(tags.options, ["#viktig", "Skapa tagg ”\u2068vi\u2069”"]);
      await sleep(150);
      await xdotool("key", "Return");
      await panelBecomes((s) => s.options.length === 0 && s.text === "Rapport @Kvartal #viktig ", "viktig chosen");
      // A task with a project and no when is stored for any time, and the chip says so.
      assert.deepEqual(await chipTexts(), ["När som helst", "Kvartal", "viktig"]);
      await xdotool("key", "Return");
      await panelBecomes((s) => s.visibility === "hidden", "the panel to hide after the save");
      assert.deepEqual(
        await sql(
          `SELECT t.title, t.when_type, t.project_id, group_concat(g.name) AS tags FROM tasks t
             LEFT JOIN task_tags tt ON tt.task_id = t.id LEFT JOIN tags g ON g.id = tt.tag_id
           WHERE t.title = 'Rapport' AND t.deleted_at IS NULL GROUP BY t.id`,
        ),
        [{ title: "Rapport", when_type: "anytime", project_id: "p-kvartal", tags: "viktig" }],
      );
    });

    await t.test("#viktig avtal imorgon and Enter store what the chips showed: the tag viktig and tomorrow, not a tag of the whole rest", async () => {
      await xdotool("key", "--clearmodifiers", "ctrl+alt+space");
      await panelBecomes((s) => s.visibility === "visible" && s.focused && s.text === "", "the panel shown empty");
      await xdotool("type", "--delay", "20", "#viktig avtal imorgon");
      // The blank after the tag's name ended the mention: no list is left for Enter to take.
      await panelBecomes((s) => s.text === "#viktig avtal imorgon" && s.options.length === 0, "the line typed, the list closed");
      const chips = await chipTexts();
      assert.ok(chips.includes("viktig"), `the chips: ${JSON.stringify(chips)}`);
      await sleep(150);
      await xdotool("key", "Return");
      await panelBecomes((s) => s.visibility === "hidden", "the panel to hide after the save");
      assert.deepEqual(await taskTitled("avtal"), [{ title: "avtal", when_type: "scheduled", when_date: tomorrow, tags: "viktig" }]);
      assert.deepEqual(await sql("SELECT count(*) AS n FROM tags WHERE name LIKE 'viktig%'"), [{ n: 1 }]);
    });

    await t.test("the recorder stores Ctrl+Shift+K, and that combination opens the panel", async () => {
      await session.click(await session.findElement(".account-button"));
      await clickText(".menu-item", "Inställningar");
      const button = await waitForElement(session, ".shortcut-button", "the shortcut row");
      await waitFor(async () => (await text(".shortcut-button")) === "Ctrl+Alt+Mellanslag", { timeoutMs: 10_000, what: "the default shown" });
      await session.click(button);
      await waitFor(async () => (await text(".shortcut-button")) === "Tryck en kombination…", { timeoutMs: 5_000, what: "the recording" });
      // The keys go to main as a person's would: main has the keyboard focus.
      const [main] = (await shownWindows(xvfb.display, app.pid)).filter((w) => w.type === "NORMAL");
      assert.ok(main, "main is shown");
      await xdotool("windowfocus", "--sync", main.id);
      await xdotool("key", "--clearmodifiers", "k");
      await waitFor(async () => (await text(".error-line"))?.startsWith("Genvägen gäller i hela systemet"), { timeoutMs: 5_000, what: "the modifier message" });
      await xdotool("key", "--clearmodifiers", "ctrl+shift+k");
      await waitFor(async () => (await text(".shortcut-button")) === "Ctrl+Skift+K", { timeoutMs: 5_000, what: "the new combination shown" });
      assert.equal(await text(".error-line"), null);
      assert.deepEqual(await sql("SELECT value FROM settings WHERE key = 'genvag.snabbinmatning'"), [{ value: "Control+Shift+KeyK" }]);

      await xdotool("key", "--clearmodifiers", "ctrl+shift+k");
      await panelBecomes((s) => s.visibility === "visible" && s.focused, "the panel opened by the new combination");
      await inWindow(session, panel, () => invokeOk(session, "close_panel", { label: "quickentry" }));
      await inWindow(session, panel, () => becomes(session, "hidden", "the panel hidden again"));
    });

    await t.test("the program's output carries the log's lines without their data: not the signed-in user's name or address", () => {
      // The engine writes the page's console lines among the program's own.
      const output = app.stdout.text + app.stderr.text;
      assert.match(output, /CONSOLE DEBUG \[inloggning\] Inloggad\n/);
      // The fakes' user.
      for (const personal of ["Test Testsson", "test@vimra.example"]) {
        assert.ok(!output.includes(personal), `the output names ${personal}`);
      }
    });
  } finally {
    try {
      await app?.stop();
      await setup?.close();
    } finally {
      await xvfb.stop();
    }
  }
});
