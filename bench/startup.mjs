// Start-up time and memory of the real executable against a bare WebKitGTK
// program (the floor), both under Xvfb and WebKitWebDriver, interleaved.
//
// Every run starts, in an order that turns by one each run:
//   - bare:  bench/bare_webview --second-view (one hidden window on a custom
//            scheme; its page sends one message and the program maps the
//            window as it replies; then a second, related view is made
//            hidden, as Vimra makes its quick-entry panel);
//   - empty: Vimra signed in (loopback fakes, the saved login in a keyring of
//            its own) on a database without tasks;
//   - 10k:   the same with 10,000 tasks, 40 of them in "Idag".
// A first, unmeasured start of each Vimra kind signs in (and fills the
// database); every measured start reuses those folders, as a user's later
// start would.
//
// The clock starts just before the WebDriver new-session request, which is
// what launches the program, and stops when the window is visible
// (document.visibilityState, which WebKit sets when the window is mapped) and
// its content is in the document: for the floor its page has the reply, for
// Vimra the "Idag" list is drawn (the title, the list with all of its rows in
// the document's data, and for the 10k database its first row). A poll
// (every POLL_MS) waits until both hold; the moment itself is the mark the
// page makes in the first animation frame of the visible window after its
// content is in the document (the frame that draws it; both pages ask for
// that frame as soon as the content is in, and check in it that the window is
// visible): "ruta", "vimra:första-rutan". A poll alone would add its own round
// trip through the page, which a busy page answers later than an idle one.
// --detail shows the marks before it too: the content in the document
// ("svar", "vimra:första-bilden") and the first showing ("synlig",
// "vimra:synlig").
//
// Memory is the proportional set size (PSS, /proc/<pid>/smaps_rollup) of the
// program's whole process tree (its web and network processes included),
// read MEMORY_AFTER_MS after the moment the clock stopped.
//
//   node bench/startup.mjs [runs] [--only=bare,empty,10k] [--detail] [--first-start] [--poll]
//
// --detail prints for each start when its page's navigation began (on the
// same clock), the page's marks, and its PSS by process with the anonymous
// memory in it. --poll stops the clock at the poll instead of the marks (a
// build from before the marks has none; both programs are timed alike).
// --first-start measures instead a first start on fresh folders (signed out,
// no database) until the first frame of its visible window with its first
// picture (the sign-in screen), against the floor.
//
// VIMRA_BIN as for the end-to-end tests (the test instance: only it lets a
// driver in); BARE_BIN, else bench/bare_webview in VIMRA_BUILD_DIR (build/).
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { loadavg } from "node:os";

import { REPO_ROOT, VIMRA_BIN, startApp } from "../tests/e2e/lib/app.mjs";
import { childPids } from "../tests/e2e/lib/processes.mjs";
import { prepareSignIn } from "../tests/e2e/lib/signin.mjs";
import { sleep, waitFor } from "../tests/e2e/lib/wait.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";
import { addTasks, pageToday, signInThroughScreen } from "./lib/tasks.mjs";

const POLL_MS = 10;
const MEMORY_AFTER_MS = 4000;
const IDAG_ROWS = 40;

const args = process.argv.slice(2);
const flag = (name) => args.includes(`--${name}`);
const option = (name) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
const runs = Number(args.find((a) => !a.startsWith("--")) ?? 10);
if (!Number.isInteger(runs) || runs < 1) {
  console.error("usage: node bench/startup.mjs [runs] [--only=bare,empty,10k] [--detail] [--first-start] [--poll]");
  process.exit(2);
}
const FIRST_START = flag("first-start");
const POLL = flag("poll");
const DETAIL = flag("detail");
const KINDS = FIRST_START ? ["bare", "first"] : (option("only")?.split(",") ?? ["bare", "empty", "10k"]);
for (const kind of KINDS) {
  if (!["bare", "empty", "10k", "first"].includes(kind)) {
    console.error(`unknown kind ${kind}`);
    process.exit(2);
  }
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

function descendants(pid) {
  const found = [];
  for (const child of childPids(pid)) found.push(child, ...descendants(child));
  return found;
}

// PSS of `pid` and everything below it, in MiB, with each process's share.
function treePss(pid) {
  let total = 0;
  const parts = [];
  for (const p of [pid, ...descendants(pid)]) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      const kib = (field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0);
      const name = readFileSync(`/proc/${p}/comm`, "utf8").trim();
      total += kib("Pss");
      parts.push({ name, pss: kib("Pss") / 1024, anon: kib("Pss_Anon") / 1024, rss: kib("Rss") / 1024 });
    } catch {
      // gone meanwhile
    }
  }
  return { pss: total / 1024, parts };
}

// Signed-in folders, signed in once through the screen and given `fill`.
async function prepareSignedIn(display, fill) {
  const setup = await prepareSignIn();
  const app = await startApp({ display, bin: VIMRA_BIN, userFolders: setup.folders, busServices: setup.busServices });
  try {
    await app.waitUntilReady({ timeoutMs: 30_000 });
    await signInThroughScreen(app.session, waitFor);
    await fill(app.session);
  } finally {
    await app.stop();
  }
  return setup;
}

async function fillTenThousand(session) {
  const today = await pageToday(session);
  await addTasks(session, "i", IDAG_ROWS, () => ({ when: "scheduled", date: today }));
  await addTasks(session, "n", 4000, () => ({ when: "anytime" }));
  await addTasks(session, "g", 3000, () => ({ when: "someday" }));
  await addTasks(session, "k", 10_000 - IDAG_ROWS - 7000, () => ({ when: "anytime", done: "2026-01-02T08:00:00Z" }));
}

// The marks of the first animation frame of a visible window whose content
// is in the document, which stops the clock, and of the two moments before it:
// the content drawn and the window first shown.
const MARKS = {
  bare: ["ruta", "svar", "synlig"],
  first: ["vimra:första-rutan", "vimra:första-bilden", "vimra:synlig"],
  empty: ["vimra:första-rutan", "vimra:första-bilden", "vimra:synlig"],
  "10k": ["vimra:första-rutan", "vimra:första-bilden", "vimra:synlig"],
};

const VISIBLE = "document.visibilityState === 'visible'";
const checks = {
  bare: `return ${VISIBLE} && document.documentElement.dataset.ready === 'true';`,
  first: `return ${VISIBLE} && document.documentElement.dataset.ready === 'true';`,
  empty: `return ${VISIBLE} && document.querySelector('.main-area h1')?.textContent === 'Idag' && document.querySelector('.task-list')?.dataset.rader === '0';`,
  "10k": `return ${VISIBLE} && document.querySelector('.main-area h1')?.textContent === 'Idag' && document.querySelector('.task-list')?.dataset.rader === '${IDAG_ROWS}' && !!document.querySelector('.task-row');`,
};

async function measure(display, kind, signedIn) {
  const bin = kind === "bare" ? BARE_BIN : VIMRA_BIN;
  const app = await startApp({
    display,
    bin,
    ...(kind === "bare" ? { args: ["--second-view"] } : {}),
    ...(signedIn ? { userFolders: signedIn.folders, busServices: signedIn.busServices } : {}),
  });
  try {
    await waitFor(() => app.session.execute(checks[kind]), { timeoutMs: 30_000, intervalMs: POLL_MS, what: `${kind} drawn` });
    const seen = performance.now();
    // The page's own marks of the two moments, on its clock: the poll above
    // sees them only as soon as the page answers it.
    const page = await app.session.execute(
      "return { origin: performance.timeOrigin, marks: Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime])) };",
    );
    const start = performance.timeOrigin + app.timings.sessionRequested;
    // --poll: the poll's own moment (the only clock an older build allows).
    const frame = POLL
      ? performance.timeOrigin + seen - page.origin
      : await waitFor(
          async () => (await app.session.execute("return performance.getEntriesByName(arguments[0])[0]?.startTime ?? null;", MARKS[kind][0])) ?? false,
          { timeoutMs: 5000, intervalMs: POLL_MS, what: `the mark ${MARKS[kind][0]} (an older build has none: --poll)` },
        );
    const ready = page.origin + frame - start;
    // When the window's page began to load (its navigation), on the same clock.
    const navigation = page.origin - start;
    await sleep(Math.max(0, seen + MEMORY_AFTER_MS - performance.now()));
    const marks = Object.entries(page.marks)
      .filter(([name]) => !name.startsWith("vimra-"))
      .sort((a, b) => a[1] - b[1])
      .map(([name, at]) => `${name} ${at.toFixed(0)}`)
      .join(", ");
    return { ready, navigation, marks, ...treePss(app.pid) };
  } finally {
    await app.stop();
  }
}

const ms = (value) => `${value.toFixed(0).padStart(5)} ms`;
const mib = (value) => `${value.toFixed(0).padStart(4)} MiB`;
const load = () => loadavg().map((x) => x.toFixed(2)).join(" ");

console.log(`start-up, ${runs} run${runs === 1 ? "" : "s"} of ${KINDS.join(", ")}, interleaved; load average ${load()}`);
console.log(`  vimra: ${VIMRA_BIN}\n  bare:  ${BARE_BIN}`);
const results = Object.fromEntries(KINDS.map((k) => [k, []]));
const xvfb = await startXvfb();
const setups = {};
try {
  if (KINDS.includes("empty")) setups.empty = await prepareSignedIn(xvfb.display, async () => {});
  if (KINDS.includes("10k")) setups["10k"] = await prepareSignedIn(xvfb.display, fillTenThousand);
  for (let run = 1; run <= runs; run++) {
    // The order turns by one each run, so a warming cache or a start that
    // follows another's exit falls on every kind alike.
    const order = KINDS.map((_, i) => KINDS[(i + run - 1) % KINDS.length]);
    const line = {};
    for (const kind of order) {
      const r = await measure(xvfb.display, kind, setups[kind] ?? null);
      results[kind].push(r);
      line[kind] = r;
    }
    console.log(`run ${String(run).padStart(2)}: ${KINDS.map((k) => `${k} ${ms(line[k].ready)} ${mib(line[k].pss)}`).join("   ")}   load ${loadavg()[0].toFixed(2)}`);
    if (DETAIL)
      for (const k of KINDS)
        console.log(
          `    ${k}: navigation at ${line[k].navigation.toFixed(0)} ms, then ${line[k].marks}; ` +
            line[k].parts.map((p) => `${p.name} ${p.pss.toFixed(1)} (anon ${p.anon.toFixed(1)})`).join(", "),
        );
  }
} finally {
  for (const setup of Object.values(setups)) await setup.close();
  await xvfb.stop();
}

console.log(`load average at the end ${load()}`);
const med = (kind, key) => median(results[kind].map((r) => r[key]));
console.log(`median: ${KINDS.map((k) => `${k} ${ms(med(k, "ready"))} ${mib(med(k, "pss"))}`).join("   ")}`);
console.log(`median navigation start: ${KINDS.map((k) => `${k} ${ms(med(k, "navigation"))}`).join("   ")}`);
if (KINDS.includes("bare")) {
  for (const kind of KINDS.filter((k) => k !== "bare")) {
    // Each run's starts are moments apart, so the ratio within a run sees the
    // same machine; its median holds steadier while other work comes and goes.
    const paired = median(results[kind].map((r, i) => r.ready / results.bare[i].ready));
    const pairedPss = median(results[kind].map((r, i) => r.pss / results.bare[i].pss));
    console.log(
      `ratio ${kind}/bare: visible and drawn ${(med(kind, "ready") / med("bare", "ready")).toFixed(2)} (median of the runs' own ratios ${paired.toFixed(2)})` +
        `   PSS ${(med(kind, "pss") / med("bare", "pss")).toFixed(2)} (runs' own ${pairedPss.toFixed(2)})`,
    );
  }
}
