// Closing windows as a window manager does (WM_DELETE_WINDOW, through the
// x11_close test tool) and quitting: closing main only tells the pages, whose
// main page then hides it (after asking once, saying how to get back: the
// test desktop has no tray host until tray_host plays one later); closing the
// panel hides it;
// quit_app ends the process with exit status 0. One app, launched through the
// exit recorder.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { test } from "node:test";

import { VIMRA_BIN, startApp } from "./lib/app.mjs";
import { Output, stopChild, track } from "./lib/processes.mjs";
import { clickSignIn, prepareSignIn } from "./lib/signin.mjs";
import {
  becomes,
  inWindow,
  invokeOk,
  pressDialogButton,
  recordEvents,
  waitForElement,
  waitForEvents,
} from "./lib/page.mjs";
import { waitFor } from "./lib/wait.mjs";
import { closeLikeWindowManager } from "./lib/x11.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const CLOSING = "stang-till-systemfaltet";
const TRAY_HOST = process.env.VIMRA_TRAY_HOST ?? join(dirname(VIMRA_BIN), "tests", "e2e", "tools", "tray_host");
// The test desktop runs no tray host, so the shell says the icon does not show.
const closing = (count) => Array.from({ length: count }, () => ({ event: CLOSING, payload: { ikon_syns: false } }));

test("Vimra closed by the window manager, then quit", { timeout: 120_000 }, async (t) => {
  const xvfb = await startXvfb();
  let app;
  let signIn;
  try {
    signIn = await prepareSignIn();
    app = await startApp({ display: xvfb.display, recordExit: true, userFolders: signIn.folders, busServices: signIn.busServices });
    const { session } = app;
    const { main, panel } = await app.mainAndPanel();
    await becomes(session, "visible", "main to be shown");
    await inWindow(session, panel, () => recordEvents(session, CLOSING));
    await recordEvents(session, CLOSING);

    // The main page asks before hiding only once somebody is signed in.
    await clickSignIn(session);
    await waitFor(async () => (await session.execute("return document.querySelector('.main-area h1')?.textContent ?? null;")) === "Idag", {
      timeoutMs: 20_000,
      what: "the layout after signing in",
    });

    const close = (name) => closeLikeWindowManager({ display: xvfb.display, pid: app.pid, name });

    await t.test("closing main tells every page, and the main page hides it once the user agrees", async () => {
      await close("Vimra");

      assert.deepEqual(await waitForEvents(session, CLOSING, 1), closing(1));
      await inWindow(session, panel, async () => {
        assert.deepEqual(await waitForEvents(session, CLOSING, 1), closing(1), "in the panel");
      });
      await waitForElement(session, ".dialog", "the question before closing to the tray");
      // Without a tray icon the way back is a second start.
      assert.match(await session.execute("return document.querySelector('.dialog').textContent;"), /starta Vimra igen/);
      await pressDialogButton(session, "Stäng");
      await becomes(session, "hidden", "main to be hidden by its page");

      // Still the same window with the same page, and it can be shown again.
      assert.ok((await session.windowHandles()).includes(main), "main's handle is gone");
      assert.equal(await session.execute("return window.__SHELL__.label;"), "main");
      await invokeOk(session, "show_main_window");
      await becomes(session, "visible", "main to be shown again");
    });

    await t.test("closing the panel only hides it", async () => {
      await invokeOk(session, "open_quick_entry");
      await inWindow(session, panel, async () => {
        await becomes(session, "visible", "the panel to be shown");
        await close("Vimra — snabbinmatning");
        await becomes(session, "hidden", "the panel to be hidden");
        assert.equal(await session.execute("return window.__SHELL__.label;"), "quickentry");
      });
      assert.ok((await session.windowHandles()).includes(panel), "the panel's handle is gone");
      assert.equal(await session.execute("return document.visibilityState;"), "visible", "main");

      // Events reach a page in the order they were sent: once main's page has
      // the one closing main sends now, it would also have one the panel's
      // close had sent.
      await close("Vimra");
      assert.deepEqual(await waitForEvents(session, CLOSING, 2), closing(2));
      await becomes(session, "hidden", "main to be hidden by its page");
    });

    await t.test("a tray host that starts later shows the icon, and the pages hear so at the next close", async () => {
      const host = spawn(TRAY_HOST, [], { env: app.env, stdio: ["ignore", "pipe", "pipe"] });
      const untrack = track(host.pid);
      try {
        const said = new Output().attach(host.stdout);
        await said.waitForLine((line) => line === "ready", { timeoutMs: 10_000, what: "the tray host" });
        // The program registers its icon with the host it has just seen.
        await said.waitForLine((line) => line.startsWith("item "), { timeoutMs: 10_000, what: "the icon to be registered" });
        await invokeOk(session, "show_main_window");
        await becomes(session, "visible", "main to be shown");
        await close("Vimra");
        const heard = await waitForEvents(session, CLOSING, 3);
        assert.deepEqual(heard[2], { event: CLOSING, payload: { ikon_syns: true } });
        await becomes(session, "hidden", "main to be hidden by its page");
      } finally {
        await stopChild(host);
        untrack();
      }
    });

    await t.test("quit_app ends the process with exit status 0", async () => {
      // The process may end before its answer reaches the page, or this
      // script's answer the driver: the exit status is what counts.
      await session
        .execute('setTimeout(() => window.__SHELL__.invoke("quit_app").catch(() => {})); return true;')
        .catch(() => {});
      assert.equal(await app.waitForExitStatus(), "0");
      await waitFor(() => !app.isRunning(), { timeoutMs: 5_000, what: "the app process to be gone" });
    });
  } finally {
    try {
      await app?.stop();
      await signIn?.close();
    } finally {
      await xvfb.stop();
    }
  }
});
