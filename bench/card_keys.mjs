// A keystroke in the open task card's title field, in the real program under
// Xvfb: from the key's arrival in the page until the field, its marks and the
// card are updated. The card is open on a task of "Idag" whose title has 200
// characters with five phrases (two tags, a project section, a repeat and a
// date; the tags and the project exist), as in ui/bench/entryMarks.measure.ts.
// Keys go in through WebDriver's key actions, one at a time: a letter at the
// end of the title, then Backspace, again and again.
//
// Per key, inside the page, from the keydown (a capture listener on the
// document sees it first):
//   - work: until the field has changed (its text and marks, in the text
//     editor's update) and the microtasks queued then have run (the card's
//     render among them);
//   - laid out: the same plus the style and layout of the document forced
//     right then, which the next frame would otherwise do.
// For each build given (default: VIMRA_BIN or build/vimra-test), started in
// turn, prints the median, the 90th percentile and the longest of each.
//
//   node bench/card_keys.mjs [keys] [build/vimra-test other/vimra-test ...]
import { loadavg } from "node:os";
import { resolve } from "node:path";

import { VIMRA_BIN, startApp } from "../tests/e2e/lib/app.mjs";
import { invokeOk } from "../tests/e2e/lib/page.mjs";
import { prepareSignIn } from "../tests/e2e/lib/signin.mjs";
import { sleep, waitFor } from "../tests/e2e/lib/wait.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";
import { pageToday, signInThroughScreen } from "./lib/tasks.mjs";

const KEYS = Number(process.argv[2] ?? 300);
const bins = process.argv.slice(3).map((bin) => resolve(bin));
if (bins.length === 0) bins.push(VIMRA_BIN);
const ROUNDS = Number(process.env.VIMRA_BENCH_ROUNDS ?? 1);

const TITLE = (
  "Förbered kvartalsrapporten med siffrorna från förra året och skicka den till ledningsgruppen " +
  "#jobb @Jobb/Planering varje vecka nästa fredag och boka rummet för genomgången #viktigt samt läs igenom"
)
  .padEnd(200, " x")
  .slice(0, 200);

const DB = "sqlite:vimra.db";
const STAMP = "2026-01-01T08:00:00Z";

const sql = (session, query, values) => invokeOk(session, "sql:execute", { db: DB, query, values });

async function seed(session) {
  const today = await pageToday(session);
  await sql(session, "INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('P1', 'Jobb', 'a0', $1, $1)", [STAMP]);
  await sql(session, "INSERT INTO headings (id, project_id, name, sort_index, created_at, updated_at) VALUES ('H1', 'P1', 'Planering', 'a0', $1, $1)", [STAMP]);
  for (const [id, name] of [["T1", "jobb"], ["T2", "viktigt"]])
    await sql(session, "INSERT INTO tags (id, name, sort_index, created_at, updated_at) VALUES ($1, $2, $1, $3, $3)", [id, name, STAMP]);
  await sql(
    session,
    "INSERT INTO tasks (id, title, when_type, when_date, sort_index, created_at, updated_at) VALUES ('K1', $1, 'scheduled', $2, 'a0', $3, $3)",
    [TITLE, today, STAMP],
  );
  for (let i = 0; i < 20; i++)
    await sql(
      session,
      "INSERT INTO tasks (id, title, when_type, when_date, sort_index, created_at, updated_at) VALUES ($1, $2, 'scheduled', $3, $4, $5, $5)",
      [`R${i}`, `Uppgift ${i}`, today, `a${String(i + 1).padStart(3, "0")}`, STAMP],
    );
}

const key = (value) => [{ type: "key", id: "tangentbord", actions: [{ type: "keyDown", value }, { type: "keyUp", value }] }];
const BACKSPACE = "\uE003";
const END = "\uE010";

async function measure(bin, display) {
  const setup = await prepareSignIn();
  const app = await startApp({ bin, display, userFolders: setup.folders, busServices: setup.busServices });
  try {
    const { session } = app;
    await app.waitUntilReady();
    await signInThroughScreen(session, waitFor);
    await seed(session);
    // Another view and back, so that "Idag" is read with the new rows.
    await session.execute("document.querySelector('.view-row[data-view=\"inbox\"]').click();");
    await sleep(300);
    await session.execute("document.querySelector('.view-row[data-view=\"today\"]').click();");
    const row = await waitFor(() => session.findElement('.task-row[data-task="K1"]'), { timeoutMs: 10_000, what: "the task's row" });
    // Selected with a click, opened with Enter (a double click's two presses
    // may come too far apart on a busy machine).
    await session.click(row);
    await waitFor(() => session.execute("return document.querySelector('.task-row[data-task=\"K1\"]')?.classList.contains('selected');"), {
      timeoutMs: 5000,
      what: "the row selected",
    });
    await session.performActions(key("\uE007"));
    const field = await waitFor(() => session.findElement(".task-card .card-title .cm-content"), { timeoutMs: 10_000, what: "the card's title field" });
    await session.click(field);
    await session.performActions(key(END));
    await sleep(500);
    await session.execute(`
      window.__keys = [];
      let start = null;
      document.addEventListener("keydown", (e) => {
        if (e.target instanceof Element && e.target.closest(".card-title")) start = performance.now();
      }, true);
      // The field's own changes (its text and marks) come in the editor's
      // update; the card's render follows in the microtasks it queued.
      new MutationObserver(() => {
        if (start === null) return;
        const from = start;
        start = null;
        queueMicrotask(() => queueMicrotask(() => {
          const work = performance.now() - from;
          void document.body.offsetHeight;
          window.__keys.push({ work, laid: performance.now() - from });
        }));
      }).observe(document.querySelector(".task-card .card-title"), { subtree: true, childList: true, characterData: true });`);
    for (let i = 0; i < KEYS; i++) await session.performActions(key(i % 2 === 0 ? "a" : BACKSPACE));
    await sleep(300);
    const keys = await session.execute("return window.__keys;");
    // The marks' "×" buttons are in the field's text too.
    const text = await session.execute("return document.querySelector('.task-card .card-title .cm-content').textContent.replaceAll('×', '');");
    if (text !== TITLE) throw new Error(`the title changed under the keys: ${JSON.stringify(text)}`);
    return keys.slice(Math.min(20, keys.length >> 2));
  } finally {
    await app.stop();
    await setup.close();
  }
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
};
// The page's clock has a resolution of 1 ms, so the mean is given too: over
// many keys it is finer than any one reading.
const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
const describe = (values) =>
  `median ${quantile(values, 0.5).toFixed(0)} ms, mean ${mean(values).toFixed(2)} ms, p90 ${quantile(values, 0.9).toFixed(0)} ms, longest ${Math.max(...values).toFixed(0)} ms`;

console.log(`card title keys, ${KEYS} keys per start, ${ROUNDS} round(s); load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
const xvfb = await startXvfb({ screen: "1280x800x24" });
const all = new Map(bins.map((bin) => [bin, []]));
try {
  for (let round = 0; round < ROUNDS; round++) {
    for (const bin of bins) {
      const keys = await measure(bin, xvfb.display);
      all.get(bin).push(...keys);
      console.log(`${bin}: ${keys.length} keys; work ${describe(keys.map((k) => k.work))}; laid out ${describe(keys.map((k) => k.laid))}; load ${loadavg()[0].toFixed(2)}`);
    }
  }
  if (ROUNDS > 1)
    for (const [bin, keys] of all)
      console.log(`all rounds, ${bin}: work ${describe(keys.map((k) => k.work))}; laid out ${describe(keys.map((k) => k.laid))}`);
} finally {
  await xvfb.stop();
}
