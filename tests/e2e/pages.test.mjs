// The main window's further pages in the real program, signed in against the
// loopback fakes: a saved filter made on the overview and its results, a query
// the filter language refuses (shown, and saved all the same), a tag's page,
// the notifications with the unread count on the bell, the log view's
// level filter, start at log-on from the settings (the autostart entry on
// disk), and a Todoist export imported into a project, whose one file the
// fake Todoist file host hands over only for the user's API token. With
// VIMRA_E2E_SHOTS set to a folder, pictures of each page in both themes are
// kept there.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { invokeOk, pressDialogButton, waitForElement } from "./lib/page.mjs";
import { signInFromScreen, withSignInApp } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";

const SHOTS = process.env.VIMRA_E2E_SHOTS;
const DB = "sqlite:vimra.db";
const IDENTIFIER = "se.vardekora.vimra.test";
const FIXTURE = new URL("./fixtures/todoist-flytt.csv", import.meta.url);

test("the filter, log, settings and import pages in the program", { timeout: 300_000 }, async (t) => {
  await withSignInApp({ screen: "1280x800x24" }, async ({ setup, app, session }) => {

    const sql = (query, values = []) => invokeOk(session, "sql:execute", { db: DB, query, values });
    const rowsOf = (query, values = []) => invokeOk(session, "sql:select", { db: DB, query, values });
    const text = (css) => session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
    const heading = () => text(".main-area h1");
    const texts = (css) => session.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);", css);
    const rows = () => texts(".task-row .task-title");
    const clickText = async (css, label) => {
      for (const element of await session.findElements(css)) {
        if ((await session.execute("return arguments[0].textContent;", element)).includes(label)) return session.click(element);
      }
      throw new Error(`no ${css} with ${label}`);
    };
    const clickLabelled = async (label) => session.click(await waitForElement(session, `[aria-label="${label}"]`, label));
    const openAccountEntry = async (label) => {
      await session.click(await session.findElement(".account-button"));
      await clickText("[role^=menuitem]", label);
    };
    const shots = async (name) => {
      if (!SHOTS) return;
      mkdirSync(SHOTS, { recursive: true });
      for (const theme of ["light", "dark"]) {
        await session.execute("document.documentElement.dataset.theme = arguments[0];", theme);
        await session.execute("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));");
        writeFileSync(join(SHOTS, `${name}-${theme}.png`), await session.screenshot());
      }
      await session.execute("document.documentElement.dataset.theme = 'light';");
    };
    const same = (want) => (got) => JSON.stringify(got) === JSON.stringify(want);
    // Waits until `check` holds for what `read` gives; a timeout names the last value read.
    const until = async (read, check, what) => {
      let last;
      await waitFor(async () => check((last = await read())), { timeoutMs: 10_000, what }).catch((e) => {
        throw new Error(`${what}: last seen ${JSON.stringify(last)}`, { cause: e });
      });
    };

    await signInFromScreen(session);

    const stamp = "2026-01-01T08:00:00Z";
    await sql("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p1', 'Flytten', 'a0', $1, $1)", [stamp]);
    await sql("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p2', 'Trädgården', 'a1', $1, $1)", [stamp]);
    for (const [id, title, project, key] of [
      ["t1", "Packa", "p1", "a1"],
      ["t2", "Bära", "p1", "a2"],
      ["t3", "Klippa gräset", "p2", "a3"],
      ["t4", "Läsa", null, "a4"],
    ]) {
      await sql(
        "INSERT INTO tasks (id, title, when_type, project_id, sort_index, created_at, updated_at) VALUES ($1, $2, 'anytime', $3, $4, $5, $5)",
        [id, title, project, key, stamp],
      );
    }

    const queryField = () => waitForElement(session, ".filter-query-field", "the query field");
    const typeQuery = async (query) => {
      const field = await queryField();
      await session.execute("arguments[0].focus(); arguments[0].select();", field);
      await session.sendKeys(field, query);
      // Read with where the focus is, so a key that went elsewhere is seen.
      await until(
        () =>
          session.execute(
            "const e = document.activeElement; return { value: arguments[0].value, focus: e ? e.tagName + '.' + e.className : null, windowFocused: document.hasFocus() };",
            field,
          ),
        (got) => got.value === query,
        "the typed query",
      );
      // Leaving the field saves the query.
      await session.execute("arguments[0].blur();", field);
    };
    let filterId;

    await t.test("a new filter opens on its page and lists the right tasks", async () => {
      await clickText(".side-row", "Filter och taggar");
      await until(heading, same("Filter och taggar"), "the overview");
      await shots("filter-och-taggar");
      await clickLabelled("Nytt filter");
      await waitForElement(session, ".filter-page", "the new filter's page");
      [{ id: filterId }] = await rowsOf("SELECT id FROM filters WHERE deleted_at IS NULL");
      await typeQuery("@Flytten");
      await until(rows, same(["Packa", "Bära"]), "the tasks of Flytten");
      assert.deepEqual(await rowsOf("SELECT query FROM filters WHERE id = $1", [filterId]), [{ query: "@Flytten" }]);
      await shots("filter");
    });

    await t.test("a query the language refuses shows its message and is saved as typed", async () => {
      await typeQuery("@Finnsinte | inget datum");
      await until(() => text(".filter-query-message"), same('Det finns inget projekt som heter "\u2068Finnsinte\u2069".'), "the message");
      await until(
        () => rowsOf("SELECT query FROM filters WHERE id = $1", [filterId]),
        same([{ query: "@Finnsinte | inget datum" }]),
        "the stored query",
      );
      // No results and no "nothing matches" for a query that cannot run.
      await until(rows, same([]), "no rows");
      assert.equal(await text(".filter-no-match"), null);
      // A page drawn afresh still shows the stored query's fault.
      await clickText(".view-row", "Idag");
      await until(heading, same("Idag"), "Idag");
      await clickText(".side-row", "Filter och taggar");
      await clickText(".filters-row", "Nytt filter");
      await until(() => text(".filter-query-message"), same('Det finns inget projekt som heter "\u2068Finnsinte\u2069".'), "the message again");
    });

    await t.test("a tag opens on its page with its open tasks", async () => {
      await sql("INSERT INTO tags (id, name, sort_index, created_at, updated_at) VALUES ('g1', 'packning', 'a0', $1, $1)", [stamp]);
      await sql("INSERT INTO task_tags (task_id, tag_id) VALUES ('t1', 'g1'), ('t3', 'g1')");
      await sql("UPDATE tasks SET completed_at = $1 WHERE id = 't3'", [stamp]);
      await clickText(".view-row", "Idag");
      await until(heading, same("Idag"), "Idag");
      await clickText(".side-row", "Filter och taggar");
      await clickText(".filters-row", "packning");
      await until(() => text(".tag-page .title-button"), same("packning"), "the tag page");
      await until(rows, same(["Packa"]), "the tag's open task");
      await shots("tagg");
    });

    await t.test("a pinned filter or tag shows its pin at rest; an unpinned one's pin waits for the pointer", async () => {
      await sql("UPDATE filters SET favorite = 1 WHERE id = $1", [filterId]);
      await clickText(".view-row", "Idag");
      await until(heading, same("Idag"), "Idag");
      // Opened from the sidebar, so the pointer rests there, away from the rows.
      await clickText(".side-row", "Filter och taggar");
      await until(heading, same("Filter och taggar"), "the overview");
      const pins = () =>
        session.execute(
          "return [...document.querySelectorAll(arguments[0])].map((b) => [b.getAttribute('aria-pressed'), getComputedStyle(b).opacity]);",
          '.filters-row [aria-label="Lossa från menyn"], .filters-row [aria-label="Fäst i menyn"]',
        );
      // The filter, pinned, then the tag, not pinned.
      await until(pins, same([["true", "1"], ["false", "0"]]), "the pins at rest");
      // The pinned filter's own page, opened from the sidebar, shows it pinned.
      await clickText(".side-row", "Nytt filter");
      await until(
        () => session.execute("const b = document.querySelector('.filter-page [aria-pressed]'); return b ? [b.getAttribute('aria-pressed'), getComputedStyle(b).opacity] : null;"),
        same(["true", "1"]),
        "the pin on the filter's page",
      );
    });

    await t.test("the notifications open from the bell, and the unread count follows", async () => {
      for (const [id, title] of [
        ["n1", "Anna kommenterade Packa"],
        ["n2", "Du fick en uppgift"],
      ]) {
        await sql(
          "INSERT INTO notifications (id, kind, title, occurred_at, created_at, updated_at) VALUES ($1, 'kommentar', $2, $3, $3, $3)",
          [id, title, new Date().toISOString()],
        );
      }
      // The sidebar reads the count at the next load.
      await clickText(".view-row", "Idag");
      await until(() => text(".bell-badge"), same("2"), "two unread");
      await session.click(await session.findElement(".bell-button"));
      await until(() => texts(".avisering"), (got) => got.length === 2, "the two notifications");
      await shots("aviseringar");
      await clickText(".avisering", "Du fick en uppgift");
      await until(() => text(".bell-badge"), same("1"), "one unread");
    });

    await t.test("the log view filters by level", async () => {
      const at = new Date().toISOString();
      for (const [level, message] of [
        ["info", "Provrad info"],
        ["warn", "Provrad varning"],
        ["error", "Provrad fel"],
      ]) {
        await sql("INSERT INTO app_log (at, level, area, message) VALUES ($1, $2, 'app', $3)", [at, level, message]);
      }
      await openAccountEntry("Logg");
      await until(heading, same("Logg"), "the log view");
      // [level, message] of every line; the message only for this test's own lines.
      const entries = () =>
        session.execute(
          "return [...document.querySelectorAll('.log-entry')].map((e) => { const m = e.querySelector('.log-message').textContent; return [e.dataset.level, m.startsWith('Provrad') ? m : null]; });",
        );
      const ours = async () => (await entries()).filter(([, m]) => m !== null);
      await until(ours, (got) => got.length === 3, "the three lines");
      for (const [choice, level] of [
        ["Fel", "error"],
        ["Varning", "warn"],
        ["Info", "info"],
      ]) {
        await clickText("[role=radio]", choice);
        await until(
          entries,
          (got) => got.length > 0 && got.every(([l]) => l === level) && got.some(([, m]) => m !== null),
          `only ${level} lines`,
        );
      }
      await clickText("[role=radio]", "Alla");
      await until(ours, (got) => got.length === 3, "all lines again");
      await shots("logg");
    });

    await t.test("start at log-on writes and removes the autostart entry", async () => {
      const entry = join(app.folders.env.XDG_CONFIG_HOME, "autostart", `${IDENTIFIER}.desktop`);
      await openAccountEntry("Inställningar");
      await until(heading, same("Inställningar"), "the settings");
      const toggle = await waitForElement(session, '[role=switch][aria-label="Kör vid uppstart"]', "the switch");
      // The switch stays disabled until the entry's state has been read.
      await until(() => session.execute("return arguments[0].disabled ? 'läser' : arguments[0].getAttribute('aria-checked');", toggle), same("false"), "the switch off");
      assert.equal(existsSync(entry), false);
      await session.click(toggle);
      await waitFor(() => existsSync(entry), { timeoutMs: 10_000, what: "the autostart entry" });
      assert.match(readFileSync(entry, "utf8"), /^Exec=.*--autostart/m);
      await until(() => session.execute("return arguments[0].getAttribute('aria-checked');", toggle), same("true"), "the switch on");
      await shots("installningar");
      await session.click(toggle);
      await waitFor(() => !existsSync(entry), { timeoutMs: 10_000, what: "the entry to go" });
      await until(() => session.execute("return arguments[0].getAttribute('aria-checked');", toggle), same("false"), "the switch off again");
    });

    await t.test("a Todoist export replaces a project's content; its file comes with the token", async () => {
      const { fakes } = setup;
      fakes.todoistFile("/bilagor/offert.txt", "Offert: 12 000 kr", "tok-1234");
      await clickText(".project-row", "Flytten");
      await until(heading, same("Flytten"), "the project page");
      await until(rows, same(["Packa", "Bära"]), "the old tasks");
      const picker = await waitForElement(session, '[data-testid="todoist-fil"]', "the import's file field");
      // The file as the file chooser hands it over.
      await session.execute(
        `const [input, name, text] = arguments;
         const files = new DataTransfer();
         files.items.add(new File([text], name, { type: "text/csv" }));
         input.files = files.files;
         input.dispatchEvent(new Event("change", { bubbles: true }));`,
        picker,
        "todoist-flytt.csv",
        readFileSync(FIXTURE, "utf8"),
      );
      await waitForElement(session, ".dialog", "the question");
      assert.equal(await text(".dialog-titel"), "Ersätt innehållet i ”\u2068Flytten\u2069”?");
      await pressDialogButton(session, "Importera");

      await until(() => text(".todoist-banner p"), (got) => got?.startsWith("Importerade"), "the report");
      assert.equal(
        await text(".todoist-banner p"),
        "Importerade 3 uppgifter, 1 sektion, 1 checklistepunkt, 1 kommentar från \u2068todoist-flytt\u2069. 2 uppgifter som fanns förut ligger i papperskorgen.",
      );
      await until(rows, same(["Säga upp elavtalet", "Boka flyttbil", "Packa köket"]), "the imported tasks");
      const fileRequests = () => fakes.state.requests.filter((r) => r.host === "files.todoist.com");
      assert.equal(fileRequests().length, 1);
      assert.equal(fileRequests()[0].headers.authorization, undefined);
      // The failed file offers the token prompt.
      const tokenField = await waitForElement(session, '.todoist-token input[aria-label="API-token"]', "the token prompt");
      assert.equal(await session.execute("return arguments[0].getAttribute('autocomplete');", tokenField), "off");
      await shots("todoist-rapport");
      await session.sendKeys(tokenField, "tok-1234");
      await clickText(".todoist-token button", "Importera om med token");

      await until(() => text(".todoist-banner p"), (got) => got?.includes("1 bilaga hämtade från Todoist"), "the second report");
      assert.equal(fileRequests().length, 2);
      assert.equal(fileRequests()[1].headers.authorization, "Bearer tok-1234");
      assert.equal((await texts(".todoist-token")).length, 0);
      // The file belongs to the comment that named it, on its task.
      const attachments = await rowsOf(
        `SELECT a.filename, t.title FROM attachments a JOIN comments c ON a.attachable_type = 'comment' AND a.attachable_id = c.id
         JOIN tasks t ON t.id = c.task_id WHERE t.deleted_at IS NULL AND a.deleted_at IS NULL`,
      );
      assert.deepEqual(attachments, [{ filename: "offert.txt", title: "Boka flyttbil" }]);
      await until(rows, same(["Säga upp elavtalet", "Boka flyttbil", "Packa köket"]), "the tasks after the retry");
      // What the project held before lies in the trash and can come back.
      const trashed = await rowsOf("SELECT title FROM tasks WHERE project_id = 'p1' AND deleted_at IS NOT NULL ORDER BY title");
      assert.ok(["Bära", "Packa"].every((title) => trashed.some((row) => row.title === title)), JSON.stringify(trashed));
      // The token is never stored.
      const stored = await rowsOf("SELECT key FROM settings WHERE value LIKE '%tok-1234%'");
      assert.deepEqual(stored, []);
      const logged = await rowsOf("SELECT seq FROM app_log WHERE message LIKE '%tok-1234%' OR data LIKE '%tok-1234%'");
      assert.deepEqual(logged, []);
    });
  });
});
