// The user's first action at the moment "Idag" is drawn, in the real program
// under Xvfb, signed in against the loopback fakes, with real X input
// (xdotool): a start whose first key is `n`, and a start whose first act is
// a click on a task's tick box. Each is measured again in the same start
// 5 s later, when everything the page fetches after its first frame is in
// (the anchor), so both figures come from one run.
//
// Clocks, inside the page (the engine stamps an input event with the time
// it was pressed):
//   - n → title: from the key press to the card's title field having the
//     keyboard (keys typed meanwhile are held for it either way);
//   - tick → stored: from the press on the box to the store's write done.
//
//   node bench/first_action.mjs [rounds] [build/vimra-test]
import { loadavg } from "node:os";
import { resolve } from "node:path";

import { VIMRA_BIN, startApp } from "../tests/e2e/lib/app.mjs";
import { windowIdByTitle } from "../tests/e2e/lib/desktop.mjs";
import { invokeOk } from "../tests/e2e/lib/page.mjs";
import { prepareSignIn } from "../tests/e2e/lib/signin.mjs";
import { sleep, waitFor } from "../tests/e2e/lib/wait.mjs";
import { runTool } from "../tests/e2e/lib/xtools.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";
import { pageToday, signInThroughScreen } from "./lib/tasks.mjs";

const ROUNDS = Number(process.argv[2] ?? 10);
const BIN = resolve(process.argv[3] ?? VIMRA_BIN);
const DB = "sqlite:vimra.db";
const LATER_MS = 5000;

// Polled as closely as the driver allows; the listeners go in with the same script.
const WATCH = `
  if (document.visibilityState !== 'visible' || document.querySelector('.main-area h1')?.textContent !== 'Idag') return false;
  if (!window.__först) {
    window.__först = {};
    document.addEventListener('keydown', (e) => { if (e.key === 'n' && window.__först.n === undefined) window.__först.n = e.timeStamp; }, true);
    document.addEventListener('pointerdown', (e) => { if (window.__först.tryck === undefined) window.__först.tryck = e.timeStamp; }, true);
    document.addEventListener('focusin', (e) => { if (e.target.closest?.('.task-card .card-title') && window.__först.titel === undefined) window.__först.titel = performance.now(); }, true);
  }
  return true;`;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const max = (list) => Math.max(...list);

async function main() {
  const xvfb = await startXvfb({ screen: "1280x800x24" });
  const setup = await prepareSignIn();
  const start = () => startApp({ display: xvfb.display, bin: BIN, userFolders: setup.folders, busServices: setup.busServices });
  const results = { nFirst: [], nLater: [], tickFirst: [], tickLater: [] };
  let app = await start();
  try {
    await app.waitUntilReady();
    await signInThroughScreen(app.session);
    const today = await pageToday(app.session);
    await invokeOk(app.session, "sql:execute", {
      db: DB,
      query: "INSERT INTO tasks (id, title, when_type, when_date, sort_index, created_at, updated_at) VALUES ('B1', 'Bocka av', 'scheduled', $1, 'a0', $2, $2)",
      values: [today, "2026-01-01T08:00:00Z"],
    });
    await app.stop();
    const xdo = (...args) => runTool(xvfb.display, "xdotool", args, { timeoutMs: 30_000 });
    const page = (script) => app.session.execute(script);
    const reset = () => page("window.__först = undefined; return 1;");
    const untick = () => invokeOk(app.session, "sql:execute", { db: DB, query: "UPDATE tasks SET completed_at = NULL WHERE id = 'B1'", values: [] });
    const newTask = async () => {
      await page(WATCH);
      await xdo("key", "n");
      await waitFor(() => page("return window.__först.titel !== undefined;"), { timeoutMs: 10_000, intervalMs: 5, what: "the title focused" });
      const took = await page("return window.__först.titel - window.__först.n;");
      await xdo("key", "Escape");
      await sleep(300);
      return took;
    };
    const tick = async () => {
      await page(WATCH);
      const id = await windowIdByTitle(xvfb.display, app.pid, "Vimra");
      const [x, y] = await page(
        "const r = document.querySelector('.task-row .checkbox').getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
      );
      const geometry = await xdo("getwindowgeometry", id);
      const [width, height] = /Geometry: (\d+)x(\d+)/.exec(geometry).slice(1).map(Number);
      const [iw, ih] = await page("performance.clearMarks('vimra-tick-lagrad'); return [innerWidth, innerHeight];");
      await xdo("mousemove", "--window", id, String(x + width - iw), String(y + height - ih), "click", "1");
      await waitFor(() => page("return performance.getEntriesByName('vimra-tick-lagrad').length > 0;"), { timeoutMs: 10_000, intervalMs: 5, what: "the tick stored" });
      return page("return performance.getEntriesByName('vimra-tick-lagrad')[0].startTime - window.__först.tryck;");
    };
    const atIdag = () => waitFor(() => page(WATCH), { timeoutMs: 30_000, intervalMs: 5, what: "Idag drawn" });
    for (let round = 0; round < ROUNDS; round++) {
      const load = loadavg()[0].toFixed(1);
      app = await start();
      await atIdag();
      await xdo("windowfocus", "--sync", await windowIdByTitle(xvfb.display, app.pid, "Vimra"));
      results.nFirst.push(await newTask());
      await sleep(LATER_MS);
      await reset();
      results.nLater.push(await newTask());
      await app.stop();

      app = await start();
      await atIdag();
      results.tickFirst.push(await tick());
      await untick();
      await sleep(LATER_MS);
      await page("location.reload(); return 1;").catch(() => {});
      await atIdag();
      await sleep(LATER_MS);
      results.tickLater.push(await tick());
      await untick();
      await app.stop();
      console.log(`round ${round + 1}: load ${load}; n→title ${results.nFirst.at(-1).toFixed(0)} / ${results.nLater.at(-1).toFixed(0)} ms; tick→stored ${results.tickFirst.at(-1).toFixed(0)} / ${results.tickLater.at(-1).toFixed(0)} ms`);
    }
    const line = (name, list) => console.log(`${name}: median ${median(list).toFixed(0)} ms, longest ${max(list).toFixed(0)} ms (${list.length})`);
    line("n → title focused, at the first frame", results.nFirst);
    line("n → title focused, 5 s later", results.nLater);
    line("tick → stored, at the first frame", results.tickFirst);
    line("tick → stored, 5 s later", results.tickLater);
  } finally {
    await app?.stop().catch(() => {});
    await setup.close();
    await xvfb.stop();
  }
}

await main();
