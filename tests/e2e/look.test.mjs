// The look of every component in the real program, in both themes: the
// computed styles of the layout, the rows, the task card with its notes and
// title field (CodeMirror's own theme in the page too), the completion list,
// a popover, the settings, the log view, a dialog and the quick-entry panel,
// each against the numbers of the visual style. Signed in against the
// loopback fakes, with a few rows seeded. With VIMRA_E2E_SHOTS set to a
// folder, a picture of each screen in both themes is kept there.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { inWindow, invokeOk, pressDialogButton, waitForElement, waitForNoElement } from "./lib/page.mjs";
import { signInFromScreen, withSignInApp } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";
import { KEYS } from "./lib/webdriver.mjs";

const SHOTS = process.env.VIMRA_E2E_SHOTS;
const DB = "sqlite:vimra.db";
const END = "\uE010";

// The colour tokens: [dark, light].
const T = {
  bg: ["rgb(28, 28, 30)", "rgb(250, 250, 252)"],
  sidebar: ["rgb(18, 18, 20)", "rgb(238, 238, 242)"],
  raised: ["rgb(38, 38, 41)", "rgb(255, 255, 255)"],
  selected: ["rgba(255, 255, 255, 0.11)", "rgba(0, 0, 0, 0.13)"],
  text: ["rgb(232, 232, 235)", "rgb(28, 28, 30)"],
  dim: ["rgb(130, 130, 138)", "rgb(103, 103, 111)"],
  faint: ["rgb(95, 95, 102)", "rgb(126, 126, 134)"],
  line: ["rgba(255, 255, 255, 0.08)", "rgba(0, 0, 0, 0.09)"],
  strong: ["rgba(255, 255, 255, 0.14)", "rgba(0, 0, 0, 0.16)"],
  overdue: ["rgb(255, 105, 97)", "rgb(214, 44, 32)"],
  badge: ["rgb(232, 62, 84)", "rgb(214, 44, 62)"],
  heading: ["rgb(96, 156, 255)", "rgb(20, 110, 235)"],
  someday: ["rgb(202, 168, 112)", "rgb(158, 122, 62)"],
  anytime: ["rgb(58, 194, 190)", "rgb(18, 150, 146)"],
  logbook: ["rgb(96, 198, 122)", "rgb(38, 152, 70)"],
  accent: "rgb(0, 103, 192)",
  accentText: "rgb(255, 255, 255)",
  shadow: ["rgba(0, 0, 0, 0.5) 0px 12px 40px 0px", "rgba(0, 0, 0, 0.18) 0px 12px 40px 0px"],
  clear: "rgba(0, 0, 0, 0)",
};
// A colour over transparent at a share, as color-mix(in srgb, c p%, transparent) computes.
const mix = (colour, percent) => ({ mix: [colour, percent] });
const border = (side, colour) => ({ [`border-${side}-width`]: "1px", [`border-${side}-style`]: "solid", [`border-${side}-color`]: colour });
const box = (colour) => ({ ...border("top", colour), ...border("right", colour), ...border("bottom", colour), ...border("left", colour) });
const padding = (top, right = top, bottom = top, left = right) => ({
  "padding-top": top,
  "padding-right": right,
  "padding-bottom": bottom,
  "padding-left": left,
});
const radius = (r) => ({ "border-top-left-radius": r, "border-bottom-right-radius": r });

// Reads each row's properties in the page and returns the ones that differ:
// a row is [name, selector, {property: expected}, {all, pseudo}], where an
// expected value is a text, a [dark, light] pair or a mix.
const CHECK = `
  const [rows, theme] = arguments;
  const pick = (value) => (Array.isArray(value) ? value[theme === "light" ? 1 : 0] : value);
  const probe = document.createElement("span");
  document.body.append(probe);
  const want = (value) => {
    if (value && typeof value === "object" && !Array.isArray(value) && "mix" in value) {
      probe.style.color = "color-mix(in srgb, " + pick(value.mix[0]) + " " + value.mix[1] + "%, transparent)";
      return getComputedStyle(probe).color;
    }
    if (value && typeof value === "object" && !Array.isArray(value) && "halo" in value) {
      probe.style.color = "color-mix(in srgb, " + pick(value.halo[0]) + " " + value.halo[1] + "%, transparent)";
      return getComputedStyle(probe).color + " 0px 0px 0px 2px";
    }
    return pick(value);
  };
  const out = [];
  for (const [name, selector, props, options] of rows) {
    const found = options?.all ? [...document.querySelectorAll(selector)] : [document.querySelector(selector)].filter(Boolean);
    if (found.length === 0) out.push(name + ": nothing matches " + selector);
    for (const element of found) {
      const style = getComputedStyle(element, options?.pseudo ?? null);
      for (const [property, value] of Object.entries(props)) {
        const expected = want(value);
        const got = style.getPropertyValue(property).trim();
        // Lengths come out of floating point (1.55 × 14px) and layout units of 1/64 px.
        const near = /^-?[0-9.]+px$/.test(got) && /^-?[0-9.]+px$/.test(expected) && Math.abs(parseFloat(got) - parseFloat(expected)) < 0.02;
        if (got !== expected && !near) out.push(name + " " + property + ": " + got + ", not " + expected);
      }
    }
  }
  probe.remove();
  return out;`;

test("the look of every component in the program", { timeout: 300_000 }, async (t) => {
  await withSignInApp({ screen: "1280x800x24" }, async ({ app, session }) => {
    const sql = (query, values = []) => invokeOk(session, "sql:execute", { db: DB, query, values });
    const clickText = async (css, label) => {
      for (const element of await session.findElements(css)) {
        if ((await session.execute("return arguments[0].textContent;", element)).includes(label)) return session.click(element);
      }
      throw new Error(`no ${css} with ${label}`);
    };
    const typeKeys = (...values) =>
      session.performActions([
        { type: "key", id: "tangenter", actions: values.flatMap((value) => [...value]).flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) },
      ]);
    const setTheme = (theme) =>
      session.executeAsync(
        // theme-switch holds every transition, so what is read is where it ends.
        `const [theme, done] = arguments;
         document.documentElement.classList.add("theme-switch");
         document.documentElement.dataset.theme = theme;
         requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
        theme,
      );
    // Every row in both themes; a picture of each when asked for.
    const looks = async (name, rows) => {
      const wrong = [];
      for (const theme of ["dark", "light"]) {
        await setTheme(theme);
        for (const line of await session.execute(CHECK, rows, theme)) wrong.push(`${theme}: ${line}`);
        if (SHOTS) {
          mkdirSync(SHOTS, { recursive: true });
          await session.screenshot();
          writeFileSync(join(SHOTS, `utseende-${name}-${theme}.png`), await session.screenshot());
        }
      }
      await session.execute(`document.documentElement.classList.remove("theme-switch");`);
      assert.deepEqual(wrong, [], name);
    };

    await signInFromScreen(session);
    const today = await session.execute(
      "const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;",
    );
    const stamp = "2026-01-01T08:00:00Z";
    await sql("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p1', 'Flytten', 'a0', $1, $1)", [stamp]);
    await sql("INSERT INTO headings (id, project_id, name, sort_index, created_at, updated_at) VALUES ('h1', 'p1', 'Packning', 'a0', $1, $1)", [stamp]);
    await sql("INSERT INTO tags (id, name, color, sort_index, created_at, updated_at) VALUES ('g1', 'Hemma', 'grön', 'a0', $1, $1)", [stamp]);
    const notes = "# Rubrik\n\n## Underrubrik\n\n### Liten rubrik\n\nText med ~~struket~~ och `kod`.";
    for (const [id, title, when, date, project, heading, key, body] of [
      ["t1", "Ring Anna", "scheduled", today, null, null, "a1", notes],
      ["t2", "Packa böcker", "anytime", null, "p1", "h1", "a2", ""],
      ["t3", "Bära lådor", "anytime", null, "p1", null, "a3", ""],
    ]) {
      await sql(
        "INSERT INTO tasks (id, title, when_type, when_date, project_id, heading_id, sort_index, notes, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $9)",
        [id, title, when, date, project, heading, key, body, stamp],
      );
    }
    await sql("INSERT INTO task_tags (task_id, tag_id) VALUES ('t1', 'g1')");
    await sql("INSERT INTO checklist_items (id, task_id, title, sort_index, created_at, updated_at) VALUES ('c1', 't1', 'Numret', 'a0', $1, $1)", [stamp]);
    // Stamped now: the start-up's tidying, which runs after the window's first
    // frame, prunes entries older than a week.
    await sql("INSERT INTO app_log (at, level, area, message, data) VALUES (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 'warn', 'synk', 'Synken klagade', '{\"status\":500}')");
    await sql("INSERT INTO app_log (at, level, area, message) VALUES (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 'error', 'planner', 'Skrivningen gick inte fram')");
    await clickText(".view-row", "Inkorg");
    await clickText(".view-row", "Idag");
    await waitForElement(session, '.task-row[data-task="t1"]', "the task in Idag");

    await t.test("the layout: sidebar, content, view title and task rows", async () => {
      await session.execute(`document.querySelector('.task-row[data-task="t1"]').click();`);
      await looks("lista", [
        ["sidebar", ".sidebar", { width: "256px", "background-color": T.sidebar, ...border("right", T.line) }],
        ["sidebar head", ".sidebar-head", { ...padding("12px", "8px", "8px"), ...border("bottom", T.line) }],
        ["sidebar body", ".sidebar-body", padding("8px", "8px", "16px")],
        ["sidebar row", ".view-row", { height: "32px", "padding-left": "8px", "padding-right": "8px", "column-gap": "8px", ...radius("6px") }, { all: true }],
        ["current sidebar row", ".view-row.current", { "background-color": T.selected, "font-weight": "600" }],
        ["sidebar row icon", ".view-row > .icon", { width: "17.5px", height: "17.5px" }],
        ["content", ".main-area", { ...padding("6px", "32px", "64px"), "background-color": T.bg }],
        ["view title", ".main-area h1", { "font-size": "25.9px", "font-weight": "700", "letter-spacing": "-0.518px", "margin-bottom": "18px" }],
        ["task row", ".task-row", { height: "36px", "padding-left": "6px", "padding-right": "6px", ...radius("4px") }, { all: true }],
        ["selected task row", ".task-row.selected", { "background-color": T.selected }],
        // The engine draws a 1.6px border on whole device pixels; the token holds the width.
        ["row checkbox", ".task-row .checkbox", { width: "17px", height: "17px", "--check-border": "1.6px", "border-top-style": "solid", "border-top-color": T.faint, ...radius("50%") }],
        ["tag in a row", ".task-row .task-tag", { "font-size": "12.88px" }, { all: true }],
      ]);
    });

    await t.test("a project page: heading groups and add rows", async () => {
      await clickText(".side-row", "Flytten");
      await waitForElement(session, ".group-header", "the heading group");
      await looks("projekt", [
        ["group header", ".group-header", { ...padding("0px", "6px", "5px"), ...border("bottom", T.line), "margin-bottom": "6px", color: T.heading, "font-weight": "600" }],
        ["group count", ".group-header .group-count", { color: T.faint, "font-size": "12.32px" }],
        ["add row", ".add-row:not(.group-add)", { height: "36px", color: T.faint }],
        ["add row icon", ".add-row:not(.group-add) > .icon", { color: T.accent, opacity: "0.75" }],
        ["add row in a group", ".add-row.group-add", { height: "22px", "font-size": "12.6px" }],
      ]);
    });

    await t.test("the task card with its notes, title marks, completion list and a popover", async () => {
      await clickText(".view-row", "Idag");
      await waitForElement(session, '.task-row[data-task="t1"]', "the task in Idag");
      await session.execute(`document.querySelector('.task-row[data-task="t1"]').dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));`);
      await waitForElement(session, '.task-card[data-card="t1"] .notes-editor .md-h1', "the card with its notes");
      await looks("kort", [
        ["card", ".task-card", { "background-color": T.raised, ...box(T.strong), ...radius("8px"), "box-shadow": T.shadow, ...padding("12px", "14px", "10px"), "row-gap": "10px" }],
        ["card title", ".task-card .card-title", { "font-size": "14.7px", "font-weight": "600" }],
        // A row action shows only while its row is pointed at (the pointer is in the sidebar).
        ["card's trash button", ".task-card .card-title-row .row-action", { opacity: "0", color: T.faint }],
        ["card footer", ".task-card .card-footer", { "padding-top": "9px", ...border("top", T.line) }],
        ["footer button", ".task-card .footer-action:not(.footer-done)", { color: T.faint, "background-color": T.clear }],
        ["done button", ".task-card .footer-done", { color: T.accent, "background-color": T.clear }],
        ["chip", ".task-card .card-footer .chip", { "background-color": mix(T.accent, 18), color: T.accent, ...radius("4px"), ...padding("2px", "6px", "2px", "8px"), "font-size": "11.9px" }, { all: true }],
        ["checklist", ".task-card > .checklist", { "padding-top": "8px", ...border("top", T.line) }],
        ["checklist item", ".task-card .checklist-item", { height: "27px" }],
        ["checklist title", ".task-card .checklist-title", { "font-size": "13.3px", "text-overflow": "ellipsis" }],
        ["checklist checkbox", ".task-card .checklist-item .checkbox", { width: "12px", height: "12px" }],
        ["comments", ".task-card > .comment-thread", { "padding-top": "8px", ...border("top", T.line) }],
        ["notes editor", ".task-card .notes-editor", { color: T.text, "background-color": T.clear }],
        ["notes text", ".task-card .notes-editor .cm-scroller", { "line-height": "21.7px" }],
        ["notes caret", ".task-card .notes-editor .cm-content", { "caret-color": T.accent }],
        ["heading 1", ".task-card .md-h1", { color: T.heading, "font-size": "19.6px", "font-weight": "700", "letter-spacing": "-0.196px" }],
        ["heading 2", ".task-card .md-h2", { color: T.heading, "font-size": "16.52px", "font-weight": "700", "letter-spacing": "-0.1652px" }],
        ["heading 3", ".task-card .md-h3", { color: T.heading, "font-size": "14.28px", "font-weight": "700", "letter-spacing": "-0.1428px" }],
        ["first heading line", ".task-card .cm-line.md-heading-line", { "padding-top": "0px" }],
        ["later heading line", ".task-card .cm-line.md-heading-line ~ .cm-line.md-heading-line", { "padding-top": "7.7px" }],
        ["struck text", ".task-card .md-strike", { color: T.dim, "text-decoration-line": "line-through" }],
        ["inline code", ".task-card .md-code", { "font-size": "12.88px" }],
      ]);

      // The title field: a repeat phrase and a date are marked, "#" lists the tags.
      await session.click(await session.findElement(".task-card .card-title .cm-content"));
      await typeKeys(END, " varje dag #");
      await waitForElement(session, ".snabbfalt-lista li[aria-selected]", "the completion list");
      await looks("titelfalt", [
        ["repeat mark", ".task-card .nl-upprepning", { "background-color": mix(T.logbook, 24), "box-shadow": { halo: [T.logbook, 24] }, ...radius("4px") }],
        // 1.15em of the card's title (1.05em).
        ["the mark's ×", ".task-card .nl-avvisa", { color: T.faint, width: "16.905px" }],
        ["completion list", ".snabbfalt-lista", { "background-color": T.raised, ...box(T.line), ...radius("6px"), "box-shadow": T.shadow }],
        ["completion items", ".snabbfalt-lista li", padding("5px", "10px"), { all: true }],
        ["selected completion", ".snabbfalt-lista li[aria-selected]", { "background-color": T.accent, color: T.accentText }],
        ["completion height", ".snabbfalt-lista > ul", { "max-height": "224px" }],
      ]);
      await typeKeys(KEYS.escape);
      await waitForNoElement(session, ".snabbfalt-lista", "the completion list to close");
      await typeKeys("\uE003".repeat(" varje dag #".length));

      await session.click(await session.findElement(".task-card .card-footer .chip-button"));
      await waitForElement(session, ".task-card .popover > .menu", "the when menu");
      await looks("meny", [
        ["popover", ".task-card .popover > .menu", { "background-color": T.raised, ...box(T.strong), ...radius("6px"), "box-shadow": T.shadow, ...padding("4px"), "min-width": "200px", "max-height": "320px" }],
        ["menu item", ".task-card .popover .menu-item", { ...padding("5px", "8px"), ...radius("4px") }, { all: true }],
        ["menu separator", ".task-card .popover .menu-separator", { height: "1px", "background-color": T.line, "margin-top": "4px", "margin-left": "6px" }],
      ]);
      const gap = await session.execute(`
        const menu = document.querySelector(".task-card .popover > .menu").getBoundingClientRect();
        const host = document.querySelector(".task-card .card-footer .chip-button").getBoundingClientRect();
        return Math.round(menu.top > host.bottom ? menu.top - host.bottom : host.top - menu.bottom);`);
      assert.equal(gap, 5, "the popover stands 5px from its chip");
      await typeKeys(KEYS.escape);
      await waitForNoElement(session, ".task-card .popover > .menu", "the menu to close");
      await typeKeys(KEYS.escape);
      await waitForNoElement(session, ".task-card", "the card to close");
    });

    await t.test("the settings", async () => {
      await session.click(await session.findElement(".account-button"));
      await clickText("[role^=menuitem]", "Inställningar");
      await waitForElement(session, ".settings-group", "the settings");
      await looks("installningar", [
        ["settings group", ".settings-group", { "max-width": "620px", "margin-bottom": "32px" }, { all: true }],
        ["settings row", ".settings-row", { "padding-top": "12px", "padding-bottom": "12px", "column-gap": "24px" }, { all: true }],
        ["description", ".settings-description", { "font-size": "12.6px", color: T.dim }, { all: true }],
        ["switch", ".switch", { width: "38px", height: "22px" }, { all: true }],
        ["switch off", '.switch[aria-checked="false"]', { "background-color": T.selected }],
        ["switch knob", ".switch", { width: "16px", height: "16px", "background-color": "rgb(255, 255, 255)" }, { pseudo: "::after" }],
        ["segmented track", ".segmented", { "background-color": T.selected, ...padding("2px") }],
        ["chosen segment", '.segment[aria-checked="true"]', { "background-color": T.raised, color: T.text, "font-weight": "600" }],
        ["shortcut button", ".shortcut-button", { "min-width": "132px", "font-size": "12.6px" }],
      ]);
    });

    await t.test("the log view and its question", async () => {
      await session.click(await session.findElement(".account-button"));
      await clickText("[role^=menuitem]", "Logg");
      await waitForElement(session, ".log-entry", "the log");
      await looks("logg", [
        ["quiet buttons", ".log-tools .button", { "border-top-color": T.clear, color: T.dim, "background-color": T.clear }, { all: true }],
        ["log line", ".log-entry", { "font-size": "12.32px" }, { all: true }],
        ["log time", ".log-time", { color: T.faint, "font-variant-numeric": "tabular-nums" }, { all: true }],
        ["log area", ".log-area", { "text-transform": "uppercase" }, { all: true }],
        ["log data", ".log-data", { color: T.faint }, { all: true }],
        ["warning", '.log-entry[data-level="warn"] .log-message', { color: T.someday }],
        ["error", '.log-entry[data-level="error"] .log-message', { color: T.overdue }],
      ]);
      await clickText(".log-tools .button", "Töm");
      await waitForElement(session, ".dialog", "the question");
      await looks("dialog", [
        ["overlay", ".dialog-overlay", { "background-color": "rgba(0, 0, 0, 0.42)" }],
        ["dialog", ".dialog", { width: "380px", ...padding("18px", "20px", "14px"), ...box(T.strong), ...radius("8px"), "background-color": T.raised, "box-shadow": T.shadow }],
        ["dialog title", ".dialog-titel", { "font-size": "15px", "font-weight": "600" }],
        ["dialog text", ".dialog-text", { color: T.dim, "line-height": "20.3px", "margin-bottom": "18px" }],
        ["dialog buttons", ".dialog-knappar", { "justify-content": "flex-end", "column-gap": "8px" }],
        ["dialog button", ".dialog-knapp", { ...padding("6px", "14px"), ...radius("6px") }, { all: true }],
        ["dangerous button", ".dialog-knapp.dialog-farlig", { "background-color": T.badge, color: "rgb(255, 255, 255)" }],
      ]);
      await pressDialogButton(session, "Avbryt");
      await waitForNoElement(session, ".dialog", "the question to close");
    });

    await t.test("the quick-entry panel", async () => {
      const { panel } = await app.mainAndPanel();
      await invokeOk(session, "open_quick_entry");
      await inWindow(session, panel, async () => {
        await waitForElement(session, ".panel .snabbfalt .cm-content", "the panel");
        await looks("panel", [
          ["panel", ".panel", { "background-color": T.raised, ...box(T.strong), ...padding("14px", "16px", "10px"), "row-gap": "10px" }],
          ["panel title field", ".panel .snabbfalt", { "font-size": "17.5px" }],
          ["panel footer", ".panel-footer", { "padding-top": "10px", ...border("top", T.line) }],
        ]);
        await invokeOk(session, "close_panel", { label: "quickentry" });
      });
    });
  });
});
