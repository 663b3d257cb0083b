// From the quick-entry shortcut until the panel is shown with its title
// field focused and ready for typing, in the real program under Xvfb. Each
// round presses the shortcut through XTEST (xdotool) and takes:
// - the native part: the program's own "[mätning]" line (show and focus of
//   the existing window, on the GTK thread);
// - the page's part, inside the panel's page from the arrival of
//   "panel-visas": until the title field has the focus, and until the first
//   animation frame after that (the focused field drawn);
// - the whole, from the key press by xdotool until the page saw the focus
//   (through a timestamp the page keeps in wall-clock time).
// Then the panel is hidden again. Prints every round and the medians.
//
//   node bench/quickentry_panel.mjs [rounds]      (default 30)
import { startApp } from "../tests/e2e/lib/app.mjs";
import { becomes, inWindow, invokeOk } from "../tests/e2e/lib/page.mjs";
import { sleep, waitFor } from "../tests/e2e/lib/wait.mjs";
import { runTool } from "../tests/e2e/lib/xtools.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";

const ROUNDS = Number(process.argv[2] ?? 30);
const MEASURED = /\[mätning\] Förskapat: (\d+\.\d+) ms/g;

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const xvfb = await startXvfb({ screen: "1280x800x24" });
const app = await startApp({ display: xvfb.display });
try {
  const { session } = app;
  const { panel } = await app.mainAndPanel();
  await inWindow(session, panel, async () => {
    await app.waitUntilReady();
    await session.execute(`
      window.__bench = [];
      window.__SHELL__.listen("panel-visas", () => {
        const start = performance.now();
        const round = { wallStart: performance.timeOrigin + start };
        const field = () => document.querySelector(".snabbfalt .cm-content");
        const check = () => {
          if (field() && document.activeElement === field() && document.hasFocus()) {
            round.focus = performance.now() - start;
            round.wallFocus = performance.timeOrigin + performance.now();
            requestAnimationFrame(() => {
              round.frame = performance.now() - start;
              window.__bench.push(round);
            });
          } else {
            setTimeout(check, 0);
          }
        };
        check();
      });
      return true;`);
  });

  const rounds = [];
  for (let i = 0; i < ROUNDS; i++) {
    const seen = await inWindow(session, panel, () => session.execute("return window.__bench.length;"));
    const pressed = Date.now();
    await runTool(xvfb.display, "xdotool", ["key", "--clearmodifiers", "ctrl+alt+space"]);
    const round = await inWindow(session, panel, () =>
      waitFor(async () => (await session.execute("return window.__bench[arguments[0]] ?? null;", seen)) ?? false, {
        timeoutMs: 10_000,
        what: "the panel's field to be focused",
      }),
    );
    const native = [...app.stdout.text.matchAll(MEASURED)].map((m) => Number(m[1]));
    rounds.push({ native: native.at(-1), focus: round.focus, frame: round.frame, whole: round.wallFocus - pressed });
    console.log(
      `round ${i + 1}: native ${native.at(-1)?.toFixed(2)} ms, page to focus ${round.focus.toFixed(1)} ms, ` +
        `to the next frame ${round.frame.toFixed(1)} ms, key press to focus ${(round.wallFocus - pressed).toFixed(0)} ms`,
    );
    await inWindow(session, panel, async () => {
      await invokeOk(session, "close_panel", { label: "quickentry" });
      await becomes(session, "hidden", "the panel hidden");
    });
    await sleep(200);
  }
  const of = (key) => median(rounds.map((r) => r[key]).filter(Number.isFinite));
  console.log(
    `median of ${rounds.length}: native ${of("native").toFixed(2)} ms, page to focus ${of("focus").toFixed(1)} ms, ` +
      `to the next frame ${of("frame").toFixed(1)} ms, key press to focus ${of("whole").toFixed(0)} ms`,
  );
} finally {
  await app.stop();
  await xvfb.stop();
}
