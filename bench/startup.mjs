// Start-up time and memory of the real executable against a bare WebKitGTK
// program, both under Xvfb and WebKitWebDriver, runs interleaved.
//
// Each run has fresh per-user folders and its own driver. The clock starts
// just before the new-session request, which is what launches the program,
// and stops when document.documentElement.dataset.ready === "true" is seen in
// its first window (polled every POLL_MS). Memory is the resident set of the
// program's whole process tree (its web and network processes included),
// read SETTLE_MS after the page was ready, when Vimra has made its panel too.
// The bare program (bench/bare_webview.c: one window on a custom scheme, one
// bridge reply, automation as in the app) is what WebKitGTK costs by itself.
//
//   node bench/startup.mjs [runs]        (default 10 of each)
//   node bench/startup.mjs [runs] --idag (Vimra's clock stops when "Idag" is drawn)
//
// With --idag, Vimra starts signed in (against the loopback fakes, the
// saved login in a keyring of its own) on one set of folders whose database
// holds 10,000 tasks, 40 of them in "Idag"; a first, unmeasured start signs in
// and fills it. Its clock stops at the first poll that finds the "Idag" list
// drawn with its 40 rows. The bare program is measured as without the flag.
//
// VIMRA_BIN as for the end-to-end tests (the test instance: only it lets a
// driver in); BARE_BIN, else bench/bare_webview in VIMRA_BUILD_DIR (build/).
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";

import { REPO_ROOT, VIMRA_BIN, startApp } from "../tests/e2e/lib/app.mjs";
import { childPids } from "../tests/e2e/lib/processes.mjs";
import { prepareSignIn } from "../tests/e2e/lib/signin.mjs";
import { sleep, waitFor } from "../tests/e2e/lib/wait.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";
import { addTasks, pageToday, signInThroughScreen } from "./lib/tasks.mjs";

const POLL_MS = 10;
const SETTLE_MS = 1500;

const IDAG = process.argv.includes("--idag");
const IDAG_ROWS = 40;
const runs = Number(process.argv.slice(2).find((a) => !a.startsWith("--")) ?? 10);
if (!Number.isInteger(runs) || runs < 1) {
  console.error("usage: node bench/startup.mjs [runs]   (runs: a whole number ≥ 1)");
  process.exit(2);
}
const BARE_BIN = process.env.BARE_BIN
  ? resolve(process.env.BARE_BIN)
  : join(resolve(REPO_ROOT, process.env.VIMRA_BUILD_DIR ?? "build"), "bench", "bare_webview");
for (const bin of [VIMRA_BIN, BARE_BIN]) {
  if (!existsSync(bin)) {
    console.error(`not found: ${bin} (build it first)`);
    process.exit(1);
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Resident memory of `pid` and everything below it, in MiB.
function treeRss(pid) {
  let kib = 0;
  for (const p of [pid, ...descendants(pid)]) {
    try {
      const status = readFileSync(`/proc/${p}/status`, "utf8");
      kib += Number(/^VmRSS:\s+(\d+) kB/m.exec(status)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

function descendants(pid) {
  const found = [];
  for (const child of childPids(pid)) found.push(child, ...descendants(child));
  return found;
}

// The signed-in folders of --idag: signed in once and filled with 10,000 tasks.
async function prepareIdag(display) {
  const setup = await prepareSignIn();
  const app = await startApp({ display, bin: VIMRA_BIN, userFolders: setup.folders, busServices: setup.busServices });
  try {
    await app.waitUntilReady({ timeoutMs: 30_000 });
    await signInThroughScreen(app.session, waitFor);
    const today = await pageToday(app.session);
    await addTasks(app.session, "i", IDAG_ROWS, () => ({ when: "scheduled", date: today }));
    await addTasks(app.session, "n", 4000, () => ({ when: "anytime" }));
    await addTasks(app.session, "g", 3000, () => ({ when: "someday" }));
    await addTasks(app.session, "k", 10_000 - IDAG_ROWS - 7000, () => ({ when: "anytime", done: "2026-01-02T08:00:00Z" }));
  } finally {
    await app.stop();
  }
  return setup;
}

const idagDrawn = (session) =>
  session.execute(
    "return document.querySelector('.main-area h1')?.textContent === 'Idag' && document.querySelector('.task-list')?.dataset.rader === arguments[0] && !!document.querySelector('.task-row');",
    String(IDAG_ROWS),
  );

async function measure(display, bin, signedIn = null) {
  const app = await startApp({ display, bin, ...(signedIn ? { userFolders: signedIn.folders, busServices: signedIn.busServices } : {}) });
  try {
    if (signedIn) await waitFor(() => idagDrawn(app.session), { timeoutMs: 30_000, intervalMs: POLL_MS, what: "Idag drawn" });
    else await app.waitUntilReady({ timeoutMs: 30_000, intervalMs: POLL_MS });
    const ready = performance.now() - app.timings.sessionRequested;
    await sleep(SETTLE_MS);
    return { ready, rss: treeRss(app.pid) };
  } finally {
    await app.stop();
  }
}

const ms = (value) => `${value.toFixed(0).padStart(5)} ms`;
const mib = (value) => `${value.toFixed(0).padStart(4)} MiB`;

console.log(`start-up, ${runs} run${runs === 1 ? "" : "s"} of each, interleaved`);
console.log(`  vimra: ${VIMRA_BIN}\n  bare:  ${BARE_BIN}`);
const results = { vimra: [], bare: [] };
const xvfb = await startXvfb();
let signedIn = null;
try {
  if (IDAG) signedIn = await prepareIdag(xvfb.display);
  for (let run = 1; run <= runs; run++) {
    // Alternating which goes first keeps a warming disk cache fair.
    const order = run % 2 ? ["vimra", "bare"] : ["bare", "vimra"];
    const line = {};
    for (const name of order) {
      const r = await measure(xvfb.display, name === "vimra" ? VIMRA_BIN : BARE_BIN, name === "vimra" ? signedIn : null);
      results[name].push(r);
      line[name] = r;
    }
    console.log(
      `run ${String(run).padStart(2)}: vimra ready ${ms(line.vimra.ready)} ${mib(line.vimra.rss)}` +
        `   bare ready ${ms(line.bare.ready)} ${mib(line.bare.rss)}`,
    );
  }
} finally {
  await signedIn?.close();
  await xvfb.stop();
}

const readyV = median(results.vimra.map((r) => r.ready));
const readyB = median(results.bare.map((r) => r.ready));
const rssV = median(results.vimra.map((r) => r.rss));
const rssB = median(results.bare.map((r) => r.rss));
// Each run's two programs start moments apart, so the ratio within a run
// sees the same machine; its median is the steadier figure when other work
// comes and goes.
const paired = median(results.vimra.map((r, i) => r.ready / results.bare[i].ready));
console.log(`median: vimra ready ${ms(readyV)} ${mib(rssV)}   bare ready ${ms(readyB)} ${mib(rssB)}`);
console.log(
  `ratio vimra${IDAG ? " (Idag drawn)" : ""}/bare: page ready ${(readyV / readyB).toFixed(2)} (median of the runs' own ratios ${paired.toFixed(2)})` +
    `   memory ${(rssV / rssB).toFixed(2)}`,
);
