// Frames while a trash of 2,000 tasks is shown, questioned and emptied, for
// one or more builds of the program run alternately (before/after comparisons
// under the same machine load). Each program is signed in against the
// loopback fakes and given 2,000 tasks in the trash; then, per round, three
// steps, each recorded from its click until 30 frames after what it waits for:
//   - "visa": a click on "Papperskorg" until its "Töm papperskorgen" button
//     is there;
//   - "fråga": a click on that button until the question is shown;
//   - "töm": a click on "Töm" until "Papperskorgen är tom." is shown.
// Per step it records the time between animation frames, and prints the
// median, the longest and the number over 50 ms. The trash is filled again
// between rounds. The anchor is 60 frames with nothing happening. With
// VIMRA_BENCH_FRAMES=1 it also prints each take's first frames, to show
// where in a step its long frames fall.
//
//   node bench/trash_frames.mjs [rounds] build/vimra-test [other/vimra-test ...]
import { resolve } from "node:path";
import { invokeOk } from "../tests/e2e/lib/page.mjs";
import { startApp } from "../tests/e2e/lib/app.mjs";
import { prepareSignIn } from "../tests/e2e/lib/signin.mjs";
import { waitFor } from "../tests/e2e/lib/wait.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";
import { addTasks, signInThroughScreen } from "./lib/tasks.mjs";

const RUNS = Number(process.argv[2] ?? 3);
const bins = process.argv.slice(3).map((bin) => resolve(bin));
const TRASHED = 2000;
const STEPS = ["visa", "fråga", "töm", "stilla"];
const SHOW_FRAMES = process.env.VIMRA_BENCH_FRAMES === "1";
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// Starts recording the time between animation frames in the page, and
// clicks `click` (a selector; none for the anchor) in the first one, timing
// the click's own handlers (the page draws what a click changes before it
// returns). The recording runs until it is taken with TAKE.
const START = `const [click] = arguments;
  const rec = (window.__trashFrames = { frames: [], script: 0, last: null, on: true });
  const step = (now) => {
    if (rec.last !== null) rec.frames.push(now - rec.last);
    rec.last = now;
    if (rec.on) requestAnimationFrame(step);
  };
  requestAnimationFrame((now) => {
    rec.last = now;
    const started = performance.now();
    if (click) document.querySelector(click).click();
    rec.script = performance.now() - started;
    requestAnimationFrame(step);
  });`;
// Waits for 30 frames more, then ends the recording and answers it.
const TAKE = `const done = arguments[0];
  const rec = window.__trashFrames;
  const until = rec.frames.length + 30;
  const check = () => {
    if (rec.frames.length < until) return void requestAnimationFrame(check);
    rec.on = false;
    done({ frames: rec.frames, script: rec.script });
  };
  check();`;

async function fillTrash(session, round) {
  await addTasks(session, `r${round}t`, TRASHED, () => ({ when: "anytime" }));
  await invokeOk(session, "sql:execute", {
    db: "sqlite:vimra.db",
    query: "UPDATE tasks SET deleted_at = '2026-01-02T08:00:00Z' WHERE id LIKE $1",
    values: [`r${round}t%`],
  });
}

const xvfb = await startXvfb({ screen: "1280x800x24" });
const all = {};
try {
  for (let rep = 0; rep < RUNS; rep++)
    for (const bin of bins) {
      const setup = await prepareSignIn();
      const app = await startApp({
        bin,
        display: xvfb.display,
        userFolders: setup.folders,
        busServices: setup.busServices,
        scriptTimeoutMs: 120_000,
      });
      try {
        const { session } = app;
        await app.waitUntilReady();
        await signInThroughScreen(session);
        const times = (all[bin] ??= Object.fromEntries(STEPS.map((s) => [s, { frames: [], script: [] }])));
        // A click, and the frames until `until` is in the page and 30 more.
        const take = async (step, click, until) => {
          await session.execute(START, click);
          await waitFor(() => session.execute("return !!document.querySelector(arguments[0]);", until ?? "body"), {
            timeoutMs: 120_000,
            what: until ?? "the anchor",
          });
          const { frames, script } = await session.executeAsync(TAKE);
          if (times[step]) {
            times[step].frames.push(...frames);
            times[step].script.push(script);
            if (SHOW_FRAMES) console.log(`  ${step}: ${frames.slice(0, 16).map((f) => f.toFixed(0)).join(" ")}`);
          }
        };
        for (let round = 0; round < 3; round++) {
          await fillTrash(session, `${rep}x${round}`);
          // From another view, so that showing the trash reads it anew.
          await take("inkorg", '.view-row[data-view="inbox"]', '.view-row[data-view="inbox"][aria-current]');
          await new Promise((r) => setTimeout(r, 300));
          await take("visa", '.view-row[data-view="trash"]', ".empty-trash");
          await take("fråga", ".empty-trash", ".dialog");
          await take("töm", ".dialog-farlig", ".empty-text");
          await take("stilla", null, null);
        }
        console.log(`${bin} (round ${rep + 1}): ` + summary(times));
      } finally {
        await app.stop();
        await setup.close();
      }
    }
  for (const [bin, times] of Object.entries(all)) console.log(`all rounds, ${bin}: ${summary(times)}`);
} finally {
  await xvfb.stop();
}

function summary(times) {
  return STEPS.map((s) => {
    const f = times[s].frames;
    const script = s === "stilla" ? "" : `, the click's script median ${median(times[s].script).toFixed(1)} ms`;
    return `${s} ${f.length} frames, median ${median(f).toFixed(1)} ms, longest ${Math.max(...f).toFixed(1)} ms, ${f.filter((x) => x > 50).length} over 50 ms${script}`;
  }).join("; ");
}
