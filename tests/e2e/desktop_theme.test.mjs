// The desktop's own dark-style setting, as GNOME keeps it in the settings
// portal (org.freedesktop.appearance color-scheme), in the real program: the
// engine's prefers-color-scheme follows only GTK's theme name, which stays
// light here, so the page hears the desktop's preference from the shell.
// While the mode is "system" both windows and the title bar follow it; with
// "Ljust" chosen they stay light. The portal is played by a small tool on the
// run's session bus (tests/e2e/tools/settings_portal.c), started by the bus
// when the program first asks for it.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";

import { startApp, VIMRA_BIN } from "./lib/app.mjs";
import { windowIdByTitle, windowPicture } from "./lib/desktop.mjs";
import { becomes, inWindow, recordEvents, waitForEvents, waitForElement } from "./lib/page.mjs";
import { clickSignIn, prepareSignIn } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const PORTAL = process.env.VIMRA_SETTINGS_PORTAL ?? join(dirname(VIMRA_BIN), "tests", "e2e", "tools", "settings_portal");
const SCHEME = { dark: "1", light: "2" };
const TITLE_BAR = { dark: [0x12, 0x12, 0x14], light: [0xee, 0xee, 0xf2] };

test("the desktop's dark-style setting in the program", { timeout: 180_000 }, async (t) => {
  const xvfb = await startXvfb({ screen: "1280x800x24" });
  const folder = mkdtempSync(join(tmpdir(), "vimra-e2e-portal-"));
  const schemeFile = join(folder, "color-scheme");
  const setDesktop = (theme) => writeFileSync(schemeFile, SCHEME[theme]);
  let signIn;
  let app;
  try {
    setDesktop("light");
    signIn = await prepareSignIn();
    app = await startApp({
      display: xvfb.display,
      userFolders: signIn.folders,
      busServices: { ...signIn.busServices, "org.freedesktop.portal.Desktop": `${PORTAL} ${schemeFile}` },
    });
    const { session } = app;
    const { panel } = await app.mainAndPanel();
    await becomes(session, "visible", "main to be shown by its start-up");
    const text = (css) => session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
    const clickText = async (css, label) => {
      for (const element of await session.findElements(css)) {
        if ((await session.execute("return arguments[0].textContent;", element)) === label) return session.click(element);
      }
      throw new Error(`no ${css} reading ${label}`);
    };
    const theme = () => session.execute("return document.documentElement.dataset.theme ?? null;");
    const titleBar = async () => {
      const picture = await windowPicture(xvfb.display, await windowIdByTitle(xvfb.display, app.pid, "Vimra"));
      return picture.pixel(12, 8);
    };
    const bothWindows = async (wanted, why) => {
      await waitFor(async () => (await theme()) === wanted, { timeoutMs: 10_000, what: `main ${wanted} ${why}` });
      await inWindow(session, panel, () => waitFor(async () => (await theme()) === wanted, { timeoutMs: 10_000, what: `the panel ${wanted} ${why}` }));
      await waitFor(async () => String(await titleBar()) === String(TITLE_BAR[wanted]), { timeoutMs: 10_000, what: `the title bar ${wanted} ${why}` });
    };

    await waitFor(async () => (await text(".sign-in-button")) === "Logga in med Microsoft", { timeoutMs: 10_000, what: "the sign-in screen" });
    await clickSignIn(session);
    await waitFor(async () => (await text(".main-area h1")) === "Idag", { timeoutMs: 20_000, what: "the layout" });

    await t.test("with Följ datorn both windows and the title bar follow the desktop's dark style", async () => {
      await bothWindows("light", "on a light desktop");
      setDesktop("dark");
      await bothWindows("dark", "after the desktop chose dark");
      assert.equal(
        await session.execute("return matchMedia('(prefers-color-scheme: dark)').matches;"),
        false,
        "the engine itself still sees a light desktop",
      );
      setDesktop("light");
      await bothWindows("light", "after the desktop went back to light");
    });

    await t.test("with Ljust chosen they stay light, and Följ datorn takes the desktop's again", async () => {
      await session.click(await session.findElement(".account-button"));
      await clickText(".menu-item", "Inställningar");
      await waitForElement(session, ".segment", "the settings");
      await clickText(".segment", "Ljust");
      await bothWindows("light", "after choosing Ljust");
      await recordEvents(session, "system-farglage");
      setDesktop("dark");
      const heard = await waitForEvents(session, "system-farglage", 1, "the desktop's change to reach main");
      assert.deepEqual(heard.map((e) => e.payload), ["dark"]);
      await bothWindows("light", "with Ljust while the desktop is dark");
      await clickText(".segment", "Följ datorn");
      await bothWindows("dark", "after choosing Följ datorn on a dark desktop");
    });
  } finally {
    try {
      await app?.stop();
      await signIn?.close();
    } finally {
      await xvfb.stop();
      rmSync(folder, { recursive: true, force: true });
    }
  }
});
