// How long a window made hidden waits for its first animation frames once it
// is first shown: the program is started, and after a pause (so that its
// start-up is over) the quick-entry panel, made hidden and never shown yet,
// is opened. Inside the panel's page: from "visibilitychange" to visible
// until the first and the fifth animation frame. Each run is a fresh program.
//
//   node bench/first_show.mjs [runs] [pause ms]     (default 3 runs, 3000 ms)
//
// Compare with the environment variable WEBKIT_DISABLE_DMABUF_RENDERER=1 (see
// bench/README.md).
import { startApp } from "../tests/e2e/lib/app.mjs";
import { inWindow, invokeOk } from "../tests/e2e/lib/page.mjs";
import { sleep, waitFor } from "../tests/e2e/lib/wait.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";

const RUNS = Number(process.argv[2] ?? 3);
const PAUSE = Number(process.argv[3] ?? 3000);

const xvfb = await startXvfb({ screen: "1280x800x24" });
try {
  for (let r = 0; r < RUNS; r++) {
    const app = await startApp({ display: xvfb.display });
    try {
      const { session } = app;
      const { panel } = await app.mainAndPanel();
      await inWindow(session, panel, async () => {
        await app.waitUntilReady();
        await session.execute(`
          window.__firstShow = null;
          document.addEventListener("visibilitychange", () => {
            if (document.visibilityState !== "visible" || window.__firstShow) return;
            const start = performance.now();
            const seen = (window.__firstShow = {});
            let frames = 0;
            const frame = () => {
              frames++;
              if (frames === 1) seen.first = performance.now() - start;
              if (frames < 5) requestAnimationFrame(frame);
              else seen.fifth = performance.now() - start;
            };
            requestAnimationFrame(frame);
          });
          return true;`);
        await sleep(PAUSE);
        await invokeOk(session, "open_quick_entry");
        const seen = await waitFor(
          async () => (await session.execute("return window.__firstShow?.fifth !== undefined ? window.__firstShow : null;")) ?? false,
          { timeoutMs: 20_000, what: "five frames" },
        );
        console.log(`run ${r + 1}: first frame ${seen.first.toFixed(0)} ms, fifth ${seen.fifth.toFixed(0)} ms after the panel became visible`);
      });
    } finally {
      await app.stop();
    }
  }
} finally {
  await xvfb.stop();
}
