// Frames while a trash of 2,000 tasks is shown, questioned and emptied, for
// one or more builds of the program run alternately (before/after comparisons
// under the same machine load). Each program is signed in against the
// loopback fakes and given 2,000 tasks in the trash; then, per round, three
// steps, each timed from its click until 30 frames after what it waits for:
//   - "visa": a click on "Papperskorg" until its "Töm papperskorgen" button
//     is there;
//   - "fråga": a click on that button until the question is shown;
//   - "töm": a click on "Töm" until "Papperskorgen är tom." is shown.
// Per step it records the time between animation frames, and prints the
// median, the longest and the number over 50 ms. The trash is filled again
// between rounds. The anchor is 60 frames with nothing happening.
//
//   node bench/trash_frames.mjs [rounds] build/vimra-test [other/vimra-test ...]
import { resolve } from "node:path";
import { invokeOk } from "../tests/e2e/lib/page.mjs";
import { startApp } from "../tests/e2e/lib/app.mjs";
import { prepareSignIn } from "../tests/e2e/lib/signin.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";
import { addTasks, signInThroughScreen } from "./lib/tasks.mjs";

const RUNS = Number(process.argv[2] ?? 3);
const bins = process.argv.slice(3).map((bin) => resolve(bin));
const TRASHED = 2000;
const STEPS = ["visa", "fråga", "töm", "stilla"];
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// Clicks `click` (a selector; none for the anchor) and records the frames
// until `until` matches, and 30 frames more.
const FRAMES = `const [click, until, done] = arguments;
  const frames = [];
  let last = null, seen = null;
  const step = (now) => {
    if (last !== null) frames.push(now - last);
    last = now;
    if (seen === null && (until === null || document.querySelector(until))) seen = frames.length;
    if (seen !== null && frames.length >= seen + 30) return done(frames);
    if (frames.length > 2000) return done(frames);
    requestAnimationFrame(step);
  };
  requestAnimationFrame((now) => {
    last = now;
    if (click) document.querySelector(click).click();
    requestAnimationFrame(step);
  });`;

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
      const app = await startApp({ bin, display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
      try {
        const { session } = app;
        await app.waitUntilReady();
        await signInThroughScreen(session);
        const times = (all[bin] ??= Object.fromEntries(STEPS.map((s) => [s, []])));
        for (let round = 0; round < 3; round++) {
          await fillTrash(session, `${rep}x${round}`);
          // From another view, so that showing the trash reads it anew.
          await session.executeAsync(FRAMES, '.view-row[data-view="inbox"]', '.view-row[data-view="inbox"][aria-current]');
          await new Promise((r) => setTimeout(r, 300));
          times.visa.push(...(await session.executeAsync(FRAMES, '.view-row[data-view="trash"]', ".empty-trash")));
          times.fråga.push(...(await session.executeAsync(FRAMES, ".empty-trash", ".dialog")));
          times.töm.push(...(await session.executeAsync(FRAMES, ".dialog-farlig", ".empty-text")));
          times.stilla.push(...(await session.executeAsync(FRAMES, null, null)));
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
    const f = times[s];
    return `${s} ${f.length} frames, median ${median(f).toFixed(1)} ms, longest ${Math.max(...f).toFixed(1)} ms, ${f.filter((x) => x > 50).length} over 50 ms`;
  }).join("; ");
}
