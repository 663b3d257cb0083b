// The main window's lists in the real program, signed in against the loopback
// fakes, with 10,000 tasks in the database: 1,000 in "När som helst", 5,000 in
// "Någon gång", 40 in "Idag", 1,000 in a project (three quarters of them in
// its three sections, all planned for days ahead) and the rest done (the
// logbook). Measured inside the page, round after round:
//
//   - a click on "När som helst" (after "Inkorg", empty) until the first rows
//     are on screen, and until the list holds all 1,000 rows (the first
//     animation frame after each);
//   - the same for the 5,000 rows of "Någon gång", and for the project's
//     1,000 rows, with "När som helst" as the anchor taken by turns with it;
//   - scrolling "Någon gång" down from its top, 1,200 pixels (about 37 rows) a
//     frame for 80 frames: the frames' durations and how many took longer
//     than 50 ms;
//   - ticking a task in "Idag" until the list shows it ticked.
//
//   node bench/view_switch.mjs [rounds]      (default 20)
import { startApp } from "../tests/e2e/lib/app.mjs";
import { prepareSignIn } from "../tests/e2e/lib/signin.mjs";
import { waitFor } from "../tests/e2e/lib/wait.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";
import { addProject, addTasks, pageToday, signInThroughScreen } from "./lib/tasks.mjs";

const ROUNDS = Number(process.argv[2] ?? 20);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const p90 = sorted[Math.min(sorted.length - 1, Math.floor(0.9 * sorted.length))];
  return `median ${median(values).toFixed(1)} ms (p90 ${p90.toFixed(1)}, min ${sorted[0].toFixed(1)}, max ${sorted.at(-1).toFixed(1)})`;
};

const xvfb = await startXvfb({ screen: "1280x800x24" });
const setup = await prepareSignIn();
const app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
try {
  const { session } = app;
  await app.waitUntilReady();
  await signInThroughScreen(session, waitFor);
  const today = await pageToday(session);
  await addTasks(session, "n", 1000, () => ({ when: "anytime" }));
  await addTasks(session, "g", 5000, () => ({ when: "someday" }));
  await addTasks(session, "i", 40, () => ({ when: "scheduled", date: today }));
  const headings = ["pv-h1", "pv-h2", "pv-h3"];
  await addProject(session, "pv", "Stort projekt", headings);
  const ahead = (days) => new Date(Date.parse(`${today}T12:00:00Z`) + days * 86_400_000).toISOString().slice(0, 10);
  await addTasks(session, "p", 1000, (i) => ({ when: "scheduled", date: ahead(2 + (i % 60)), project: "pv", heading: headings[i % 4] ?? null }));
  await addTasks(session, "k", 2960, () => ({ when: "anytime", done: "2026-01-02T08:00:00Z" }));

  // From the click on a sidebar row to the first frame with rows, and to the
  // first frame with the whole list.
  const clickRow = (selector, rows) =>
    session.executeAsync(
      `const [selector, rows, done] = arguments;
       const row = document.querySelector(selector);
       const label = row.querySelector('.side-label').textContent;
       const start = performance.now();
       let first = null;
       row.click();
       const check = () => {
         const list = document.querySelector('.task-list');
         const title = document.querySelector('.main-area h1')?.textContent;
         if (title === label && list) {
           if (first === null && (rows === 0 || list.querySelector('.task-row'))) first = performance.now() - start;
           // An empty page is done once its own load has read its list: its
           // title and an empty list show at the click, before the load.
           const read = performance.getEntriesByName("vimra-list-read").at(-1)?.startTime ?? -1;
           if (list.dataset.rader === String(rows) && (rows !== 0 || read > start)) {
             const at = (name) => (performance.getEntriesByName(name).at(-1)?.startTime ?? NaN) - start;
             return done({ first, whole: performance.now() - start, load: at("vimra-load"), counts: at("vimra-counts-read"), page: at("vimra-first-page-read"), read: at("vimra-list-read") });
           }
         }
         requestAnimationFrame(check);
       };
       requestAnimationFrame(check);`,
      selector,
      rows,
    );
  const click = (view, rows) => clickRow(`.view-row[data-view="${view}"]`, rows);
  const openProject = () => clickRow('.project-row[data-project="pv"]', 1000);
  const report = (what, r, rows, m) =>
    console.log(`${what} round ${r + 1}: first rows ${m.first.toFixed(1)} ms, all ${rows} ${m.whole.toFixed(1)} ms (load starts ${m.load.toFixed(0)}, counts read ${m.counts.toFixed(0)}, first page read ${m.page.toFixed(0)}, list read ${m.read.toFixed(0)})`);

  const results = {};
  for (const [view, rows] of [
    ["anytime", 1000],
    ["someday", 5000],
  ]) {
    const first = [];
    const whole = [];
    for (let r = 0; r < ROUNDS; r++) {
      await click("inbox", 0);
      const m = await click(view, rows);
      first.push(m.first);
      whole.push(m.whole);
      report(view, r, rows, m);
    }
    results[view] = { first, whole };
  }

  // The project, by turns with "När som helst" as its anchor, each after "Inkorg".
  const project = { first: [], whole: [] };
  const anchor = { first: [], whole: [] };
  for (let r = 0; r < ROUNDS; r++) {
    for (const [what, open, into] of [
      ["project", openProject, project],
      ["anytime (anchor)", () => click("anytime", 1000), anchor],
    ]) {
      await click("inbox", 0);
      const m = await open();
      into.first.push(m.first);
      into.whole.push(m.whole);
      report(what, r, 1000, m);
    }
  }

  // Scrolling down the 5,000 rows, 80 frames a run (a script may run 10 s at most).
  const scrolls = [];
  for (let r = 0; r < Math.min(ROUNDS, 5); r++) {
    scrolls.push(
      await session.executeAsync(
        `const done = arguments[0];
         const area = document.querySelector('.main-area');
         area.scrollTop = 0;
         const frames = [];
         let last = null;
         const step = (now) => {
           if (last !== null) frames.push(now - last);
           last = now;
           if (frames.length >= 80 || area.scrollTop + area.clientHeight >= area.scrollHeight - 1) return done(frames);
           area.scrollTop += 1200;
           requestAnimationFrame(step);
         };
         requestAnimationFrame(step);`,
      ),
    );
  }

  // Ticking a task in "Idag" until the list shows it ticked.
  await click("today", 40);
  const ticks = [];
  for (let r = 0; r < Math.min(ROUNDS, 15); r++) {
    ticks.push(
      await session.executeAsync(
        `const done = arguments[0];
         const row = document.querySelector('.task-row:not(.completed)');
         const id = row.dataset.task;
         const start = performance.now();
         row.querySelector('[role=checkbox]').click();
         const check = () => {
           const now = [...document.querySelectorAll('.task-row')].find((e) => e.dataset.task === id);
           if (now && now.classList.contains('completed')) return done(performance.now() - start);
           requestAnimationFrame(check);
         };
         requestAnimationFrame(check);`,
      ),
    );
    // The ticked task leaves after two seconds; the next round waits for that.
    await new Promise((resolve) => setTimeout(resolve, 2500));
  }

  console.log("");
  for (const [view, rows] of [
    ["anytime", 1000],
    ["someday", 5000],
  ]) {
    console.log(`click → first rows of ${rows} drawn: ${summary(results[view].first)}`);
    console.log(`click → all ${rows} rows in the list: ${summary(results[view].whole)}`);
  }
  console.log(`click → first rows of a project of 1,000 drawn: ${summary(project.first)}; anchor, "När som helst" by turns: ${summary(anchor.first)}`);
  console.log(`click → all 1,000 rows of the project in the list: ${summary(project.whole)}; anchor: ${summary(anchor.whole)}`);
  const frames = scrolls.flat();
  console.log(
    `scrolling 5,000 rows: ${frames.length} frames, median ${median(frames).toFixed(1)} ms, longest ${Math.max(...frames).toFixed(1)} ms, ${frames.filter((f) => f > 50).length} over 50 ms`,
  );
  console.log(`tick → list redrawn (10,000 tasks): ${summary(ticks)}`);
} finally {
  await app.stop();
  await setup.close();
  await xvfb.stop();
}
