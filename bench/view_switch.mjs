// From a click on a view in the sidebar until its list of 1,000 rows is
// drawn, in the real program signed in against the loopback fakes. Each
// round clicks "Inkorg" (empty), then "När som helst" (1,000 tasks) and
// measures, inside the page, from the click to the first animation frame
// after the list holds all its rows. Prints every round and the median.
//
//   node bench/view_switch.mjs [rounds]      (default 30)
import { startApp } from "../tests/e2e/lib/app.mjs";
import { invokeOk } from "../tests/e2e/lib/page.mjs";
import { prepareSignIn } from "../tests/e2e/lib/signin.mjs";
import { waitFor } from "../tests/e2e/lib/wait.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";

const ROUNDS = Number(process.argv[2] ?? 30);
const ROWS = 1000;
const DB = "sqlite:vimra.db";

const xvfb = await startXvfb({ screen: "1280x800x24" });
const setup = await prepareSignIn();
const app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
try {
  const { session } = app;
  await app.waitUntilReady();
  await waitFor(async () => (await session.execute("return !!document.querySelector('.sign-in-button');")), { timeoutMs: 15_000, what: "sign-in" });
  await session.execute("document.querySelector('.sign-in-button').click();");
  await waitFor(async () => (await session.execute("return document.querySelector('.main-area h1')?.textContent;")) === "Idag", { timeoutMs: 20_000, what: "layout" });
  const values = [];
  const marks = [];
  for (let i = 0; i < ROWS; i++) {
    marks.push(`($${i * 2 + 1}, $${i * 2 + 2}, 'anytime', 'a${String(i).padStart(5, "0")}', '2026-01-01T08:00:00Z', '2026-01-01T08:00:00Z')`);
    values.push(`t${i}`, `Uppgift ${i}`);
  }
  for (let i = 0; i < ROWS; i += 400) {
    const slice = marks.slice(i, i + 400).map((m, j) => m.replaceAll(/\$(\d+)/g, (_, n) => `$${Number(n) - i * 2}`));
    await invokeOk(session, "sql:execute", {
      db: DB,
      query: `INSERT INTO tasks (id, title, when_type, sort_index, created_at, updated_at) VALUES ${slice.join(", ")}`,
      values: values.slice(i * 2, (i + 400) * 2),
    });
  }
  const click = (view, rows) =>
    session.executeAsync(
      `const [view, rows, done] = arguments;
       const row = document.querySelector('.view-row[data-view="' + view + '"]');
       const start = performance.now();
       row.click();
       const check = () => {
         const n = document.querySelectorAll('.task-row').length;
         const title = document.querySelector('.main-area h1')?.textContent;
         if (n === rows && title === row.querySelector('.side-label').textContent) {
           const at = (name) => (performance.getEntriesByName(name).at(-1)?.startTime ?? NaN) - start;
           window.__vimraSteps = { load: at("vimra-load"), counts: at("vimra-counts-read"), list: at("vimra-list-read"), drawn: at("vimra-list-drawn") };
           done(performance.now() - start);
         }
         else requestAnimationFrame(check);
       };
       requestAnimationFrame(check);`,
      view,
      rows,
    );
  const times = [];
  for (let r = 0; r < ROUNDS; r++) {
    await click("inbox", 0);
    const ms = await click("anytime", ROWS);
    times.push(ms);
    const steps = await session.execute("return window.__vimraSteps;");
    console.log(`round ${r + 1}: ${ms.toFixed(1)} ms (load starts ${steps.load.toFixed(0)}, counts ${steps.counts.toFixed(0)}, list read ${steps.list.toFixed(0)}, list committed ${steps.drawn.toFixed(0)})`);
  }
  times.sort((a, b) => a - b);
  console.log(`median click → ${ROWS} rows drawn: ${times[Math.floor(times.length / 2)].toFixed(1)} ms (min ${times[0].toFixed(1)}, max ${times.at(-1).toFixed(1)})`);
} finally {
  await app.stop();
  await setup.close();
  await xvfb.stop();
}
