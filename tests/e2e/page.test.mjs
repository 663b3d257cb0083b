// The page's foundation in the real program: both windows start with their
// roots, the confirmation dialog answers by button, Escape and a press beside
// it, tooltips follow the pointer and the keyboard, and the colour mode
// recolours both windows and the title bar, following the desktop while the
// mode is "system". The desktop (theme and interface font) is played by an
// XSETTINGS manager on the test display; with VIMRA_E2E_SHOTS set to a
// folder, pictures of both themes are kept there to be looked at.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { startApp } from "./lib/app.mjs";
import { clickSignIn, prepareSignIn } from "./lib/signin.mjs";
import { startDesktopSettings, windowIdByTitle, windowPicture } from "./lib/desktop.mjs";
import {
  becomes,
  inWindow,
  invokeOk,
  openDialog,
  pressDialogButton,
  waitForElement,
  waitForNoElement,
} from "./lib/page.mjs";
import { waitFor } from "./lib/wait.mjs";
import { KEYS } from "./lib/webdriver.mjs";
import { closeLikeWindowManager } from "./lib/x11.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const SHOTS = process.env.VIMRA_E2E_SHOTS;
const MAIN_TITLE = "Vimra";
// The header bar's background as the shell colours it for each theme.
const TITLE_BAR = { dark: [0x12, 0x12, 0x14], light: [0xee, 0xee, 0xf2] };
// The page's content background for each theme.
const BACKGROUND = { dark: "rgb(28, 28, 30)", light: "rgb(250, 250, 252)" };

const look = (session) =>
  session.execute(`return {
    theme: document.documentElement.dataset.theme ?? null,
    background: getComputedStyle(document.body).backgroundColor,
  };`);

test("the page's foundation in the program", { timeout: 180_000 }, async (t) => {
  const xvfb = await startXvfb({ screen: "1280x800x24" });
  let desktop;
  let app;
  let folder;
  let signIn;
  try {
    folder = mkdtempSync(join(tmpdir(), "vimra-e2e-skrivbord-"));
    desktop = await startDesktopSettings({ display: xvfb.display, folder, theme: "light" });
    signIn = await prepareSignIn();
    app = await startApp({ display: xvfb.display, userFolders: signIn.folders, busServices: signIn.busServices });
    const { session } = app;
    const { panel } = await app.mainAndPanel();
    await becomes(session, "visible", "main to be shown by its start-up");

    const pointer = (actions) =>
      session.performActions([{ type: "pointer", id: "mus", parameters: { pointerType: "mouse" }, actions }]);
    const keys = (...values) =>
      session.performActions([
        { type: "key", id: "tangenter", actions: values.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) },
      ]);
    const titleBar = async () => {
      const picture = await windowPicture(xvfb.display, await windowIdByTitle(xvfb.display, app.pid, MAIN_TITLE));
      return picture.pixel(12, 8);
    };
    const bothWindows = async (theme, why) => {
      await waitFor(async () => (await look(session)).theme === theme, { timeoutMs: 10_000, what: `main ${theme} ${why}` });
      assert.deepEqual(await look(session), { theme, background: BACKGROUND[theme] }, `main ${why}`);
      await inWindow(session, panel, async () => {
        await waitFor(async () => (await look(session)).theme === theme, { timeoutMs: 10_000, what: `panel ${theme} ${why}` });
      });
      await waitFor(async () => String(await titleBar()) === String(TITLE_BAR[theme]), {
        timeoutMs: 10_000,
        what: `the title bar ${theme} ${why}`,
      });
    };
    const keepPictures = async (name) => {
      if (!SHOTS) return;
      mkdirSync(SHOTS, { recursive: true });
      writeFileSync(join(SHOTS, `${name}-sida.png`), await session.screenshot());
      const picture = await windowPicture(xvfb.display, await windowIdByTitle(xvfb.display, app.pid, MAIN_TITLE));
      writeFileSync(join(SHOTS, `${name}-fonster.png`), picture.png());
      await invokeOk(session, "open_quick_entry");
      await inWindow(session, panel, async () => {
        await becomes(session, "visible", "the panel to be shown");
        writeFileSync(join(SHOTS, `${name}-panel.png`), await session.screenshot());
        await invokeOk(session, "close_panel", { label: "quickentry" });
      });
    };

    await t.test("both windows start with their roots, the panel in the main window's theme", async () => {
      const main = await session.execute(`return {
        fonster: document.documentElement.dataset.fonster,
        platform: document.documentElement.dataset.platform,
        heading: document.querySelector("h1")?.textContent ?? null,
        font: getComputedStyle(document.body).fontFamily,
        languages: navigator.languages,
      };`);
      // Swedish whatever the process locale (the tests run under C): date
      // fields show Swedish order and names.
      assert.deepEqual(main, {
        fonster: "main",
        platform: "linux",
        heading: "Vimra",
        font: '"Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif',
        languages: ["sv-SE"],
      });
      await inWindow(session, panel, async () => {
        await app.waitUntilReady();
        assert.equal(await session.execute("return document.documentElement.dataset.fonster;"), "quickentry");
        assert.equal(await session.execute("return document.querySelector('.snabbfalt .cm-placeholder')?.textContent;"), "Vad ska göras?");
        assert.equal(await session.execute("return document.querySelector('h1');"), null);
      });
      await bothWindows("light", "on a light desktop with no mode stored");
    });

    // The close question and the main window's controls come once somebody is signed in.
    await clickSignIn(session);
    await waitFor(async () => (await session.execute("return document.querySelector('.main-area h1')?.textContent ?? null;")) === "Idag", {
      timeoutMs: 20_000,
      what: "the layout after signing in",
    });

    await t.test("the confirmation dialog answers no by Escape, a press beside it and its cancel button", async () => {
      const close = () => closeLikeWindowManager({ display: xvfb.display, pid: app.pid, name: MAIN_TITLE });
      const answers = [
        ["Escape", () => keys(KEYS.escape)],
        ["a press beside the box", () => pointer([{ type: "pointerMove", x: 10, y: 10 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }])],
        ["the cancel button", () => pressDialogButton(session, "Avbryt")],
      ];
      for (const [how, answer] of answers) {
        await close();
        await waitForElement(session, ".dialog", `the question (${how})`);
        await waitFor(async () => (await openDialog(session))?.fokus === "Avbryt", { timeoutMs: 5_000, what: "focus on cancel" });
        assert.deepEqual(await openDialog(session), {
          // The test display runs no tray host: the way back is a second start.
          titel: "Stäng fönstret?",
          text: "Vimra fortsätter köra i bakgrunden, så att snabbkommandot och synken fungerar med fönstret stängt. Skrivbordet visar ingen ikon för Vimra i systemfältet, så fönstret tar du fram genom att starta Vimra igen. Avsluta helt gör du i menyn under ditt namn.",
          knappar: ["Avbryt", "Stäng"],
          fokus: "Avbryt",
        });
        if (how === "Escape" && SHOTS) {
          mkdirSync(SHOTS, { recursive: true });
          writeFileSync(join(SHOTS, "fraga-ljust.png"), await session.screenshot());
        }
        await answer();
        await waitForNoElement(session, ".dialog", `the question answered by ${how}`);
        assert.equal(await session.execute("return document.visibilityState;"), "visible", `main after ${how}`);
      }
      await session.releaseActions();
    });

    await t.test("a tooltip follows the pointer and the keyboard, and a press hides it", async () => {
      const button = await session.findElement(".account-actions .icon-button");
      await pointer([{ type: "pointerMove", origin: button, x: 0, y: 0 }]);
      const tip = await waitFor(
        () => session.execute("const t = document.querySelector('.tooltip'); return t && { text: t.textContent, box: t.getBoundingClientRect().toJSON(), below: t.classList.contains('tooltip-below') };"),
        { timeoutMs: 5_000, what: "the tooltip" },
      );
      // The button stands at the top edge, so its tooltip goes below it, inside the window.
      assert.equal(tip.text, "Ny uppgift");
      assert.equal(tip.below, true);
      const width = await session.execute("return window.innerWidth;");
      assert.ok(tip.box.left >= 6 && tip.box.right <= width - 6, JSON.stringify(tip.box));
      await pointer([{ type: "pointerMove", x: 600, y: 500 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
      await waitForNoElement(session, ".tooltip", "the tooltip to go on a press");

      // From the account button, Tab moves on to "Ny uppgift".
      await session.execute("document.querySelector('.account-button').focus(); return true;");
      await keys(KEYS.tab);
      const focused = await waitFor(() => session.execute("return document.querySelector('.tooltip')?.textContent;"), {
        timeoutMs: 5_000,
        what: "the tooltip of the focused button",
      });
      assert.equal(focused, "Ny uppgift");
      await session.releaseActions();
    });

    // The colour mode is chosen in the settings, reached through the account menu.
    await session.click(await session.findElement(".account-button"));
    for (const entry of await session.findElements(".menu-item")) {
      if ((await session.execute("return arguments[0].textContent;", entry)) === "Inställningar") {
        await session.click(entry);
        break;
      }
    }
    await waitForElement(session, ".segment", "the settings");

    const choose = async (label) => {
      for (const segment of await session.findElements(".segment")) {
        if ((await session.execute("return arguments[0].textContent;", segment)) === label) return session.click(segment);
      }
      throw new Error(`no segment ${label}`);
    };

    await t.test("choosing a mode recolours both windows and the title bar at once, and is stored", async () => {
      await keepPictures("ljust");
      await choose("Mörkt");
      await bothWindows("dark", "after choosing Mörkt");
      await keepPictures("morkt");
      const stored = await session.executeAsync(`
        const done = arguments[0];
        window.__SHELL__.invoke("sql:select", { db: "sqlite:vimra.db", query: "SELECT value FROM settings WHERE key = 'ui.farglage'", values: [] })
          .then((rows) => done(rows), (error) => done({ error }));`);
      assert.deepEqual(stored, [{ value: "dark" }]);

      await choose("Ljust");
      await bothWindows("light", "after choosing Ljust");
      await desktop.setTheme("dark");
      await bothWindows("light", "with Ljust chosen while the desktop turns dark");
      await desktop.setTheme("light");
    });

    // "system" after the page has set the title bar: the page must still see
    // the desktop's own preference, not the theme it handed to the shell.
    await choose("Mörkt");
    await bothWindows("dark", "after choosing Mörkt again");
    await choose("Följ datorn");
    await t.test(
      "with Följ datorn both windows and the title bar follow the desktop",
      async () => {
        await bothWindows("light", "following the light desktop");
        await desktop.setTheme("dark");
        await bothWindows("dark", "following the desktop to dark");
        await desktop.setTheme("light");
        await bothWindows("light", "following the desktop back to light");
      },
    );
  } finally {
    try {
      await app?.stop();
      await signIn?.close();
    } finally {
      await desktop?.stop();
      await xvfb.stop();
      if (folder) rmSync(folder, { recursive: true, force: true });
    }
  }
});
