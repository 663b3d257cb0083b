// The quick-entry panel and the start switches: a start with --ny-idag opens
// the panel with that preset, a program started from its build folder puts
// no desktop entry into the menu, and a second start opens the panel (with a switch) or main (without one) in the
// running instance; on the test display, which has no compositor, the
// panel's window is opaque and the screen shows it. One app, started with --ny-idag.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { startApp } from "./lib/app.mjs";
import { becomes, inWindow, invokeOk, recordEvents, waitForEvents } from "./lib/page.mjs";
import { screenPicture, windowIdByTitle, windowPicture } from "./lib/desktop.mjs";
import { runTool } from "./lib/xtools.mjs";
import { waitFor } from "./lib/wait.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const IDENTIFIER = "se.vardekora.vimra";
// With VIMRA_E2E_SHOTS set to a folder, the screen's picture of a panel it does not show is kept there.
const SHOTS = process.env.VIMRA_E2E_SHOTS;

// How many of every fourth pixel in each direction differ between two pictures of one size.
function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  let differing = 0;
  for (let y = 0; y < a.height; y += 4) {
    for (let x = 0; x < a.width; x += 4) if (a.pixel(x, y).some((value, i) => value !== b.pixel(x, y)[i])) differing += 1;
  }
  return differing;
}

test("Vimra started with --ny-idag", { timeout: 120_000 }, async (t) => {
  const xvfb = await startXvfb();
  let app;
  try {
    app = await startApp({ display: xvfb.display, args: ["--ny-idag"] });
    const { session } = app;
    const { main, panel } = await app.mainAndPanel();

    await t.test("the panel is open at once and its page reads the preset", async () => {
      await inWindow(session, panel, async () => {
        await app.waitUntilReady();
        await becomes(session, "visible", "the panel to be shown");
        assert.equal(await invokeOk(session, "start_forval"), "today");
        assert.equal(await invokeOk(session, "started_by_system"), false);
      });
    });

    await t.test("on a screen without a compositor the panel's window is opaque, the panel fills it with no black frame, and the screen shows it", async () => {
      // Xvfb runs no compositor.
      const id = await windowIdByTitle(xvfb.display, app.pid, "Vimra — snabbinmatning");
      const info = await runTool(xvfb.display, "xwininfo", ["-id", id]);
      assert.match(info, /^\s*Depth: 24$/m, "the panel's window has a visual with an alpha channel");
      await inWindow(session, panel, async () => {
        const look = await session.execute(`
          const panel = document.querySelector(".panel");
          const box = panel.getBoundingClientRect();
          const style = getComputedStyle(panel);
          return {
            opaque: "ogenomskinligt" in document.documentElement.dataset,
            box: [box.left, box.top, box.right, innerWidth, Math.round(box.bottom), innerHeight],
            radius: style.borderTopLeftRadius,
            shadow: style.boxShadow,
            // The page behind an open list is the panel's colour.
            page: getComputedStyle(document.body).backgroundColor === style.backgroundColor,
          };`);
        assert.deepEqual(look, {
          opaque: true,
          box: [0, 0, 616, 616, look.box[5], look.box[5]],
          radius: "0px",
          shadow: "none",
          page: true,
        });
      });
      // The window as the X server draws it: the panel's border and colour
      // reach every edge, nowhere black.
      const picture = await windowPicture(xvfb.display, id);
      const { width, height } = picture;
      for (const [x, y] of [[0, 0], [width - 1, 0], [0, height - 1], [width - 1, height - 1], [width >> 1, height - 1], [2, height >> 1]]) {
        const [r, g, b] = picture.pixel(x, y);
        assert.ok(r + g + b > 60, `the window is black at (${x}, ${y}): ${r}, ${g}, ${b}`);
      }
      // What the screen shows where the panel stands: with no compositor the
      // window draws straight into the screen, so the screen shows the panel,
      // pixel for pixel (a window that only draws into a picture of its own
      // leaves a black rectangle here).
      const screen = await waitFor(
        async () => {
          const seen = await screenPicture(xvfb.display, id);
          const now = await windowPicture(xvfb.display, id);
          return differingPixels(seen, now) === 0 && seen;
        },
        { timeoutMs: 5_000, what: "the screen to show the panel's window" },
      ).catch(async (e) => {
        const seen = await screenPicture(xvfb.display, id);
        if (SHOTS) {
          mkdirSync(SHOTS, { recursive: true });
          writeFileSync(join(SHOTS, "panel-skarm.png"), seen.png());
        }
        throw new Error(`${e.message}: ${differingPixels(seen, picture)} of the sampled pixels differ`, { cause: e });
      });
      assert.deepEqual([screen.width, screen.height], [width, height]);
      const [r, g, b] = screen.pixel(width >> 1, height >> 1);
      assert.ok(r + g + b > 60, `the screen is black in the panel's middle: ${r}, ${g}, ${b}`);
    });

    await t.test("a program started from its build folder puts no entry into the menu", async () => {
      // The entry with both quick actions comes from the package or a
      // user-owned installation (tests/native/app/installation_test.cpp,
      // scripts/check_package.sh); a checkout's build must not stand in the
      // menu in place of the installed program.
      const identifier = (await invokeOk(session, "is_test_instance")) ? `${IDENTIFIER}.test` : IDENTIFIER;
      assert.equal(existsSync(join(app.env.XDG_DATA_HOME, "applications", `${identifier}.desktop`)), false);
    });

    await t.test("a second start with --ny-inkorg opens the panel with that preset in every page", async () => {
      await inWindow(session, panel, async () => {
        await invokeOk(session, "close_panel", { label: "quickentry" });
        await becomes(session, "hidden", "the panel to be hidden");
        await recordEvents(session, "panel-visas");
      });
      await recordEvents(session, "panel-visas");

      const second = await app.startAgain(["--ny-inkorg"]);
      assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.stderr);

      const expected = [{ event: "panel-visas", payload: { nar: "inbox" } }];
      await inWindow(session, panel, async () => {
        await becomes(session, "visible", "the panel to be shown again");
        assert.deepEqual(await waitForEvents(session, "panel-visas", 1), expected);
      });
      assert.deepEqual(await waitForEvents(session, "panel-visas", 1), expected, "in main");
    });

    await t.test("a second start without switches shows main and not the panel", async () => {
      await invokeOk(session, "hide_main_window");
      await becomes(session, "hidden", "main to be hidden");

      const second = await app.startAgain([]);
      assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.stderr);
      await becomes(session, "visible", "main to be shown again");

      // Events reach a page in the order they were sent: once the panel's
      // page has the one opening the panel sends now, it would also have
      // one the second start had sent.
      await invokeOk(session, "open_quick_entry");
      const expected = [
        { event: "panel-visas", payload: { nar: "inbox" } },
        { event: "panel-visas", payload: { nar: null } },
      ];
      await inWindow(session, panel, async () => {
        assert.deepEqual(await waitForEvents(session, "panel-visas", 2), expected);
      });
      assert.deepEqual(await waitForEvents(session, "panel-visas", 2), expected, "in main");
    });
  } finally {
    try {
      await app?.stop();
    } finally {
      await xvfb.stop();
    }
  }
});
