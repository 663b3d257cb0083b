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
// A first, unmeasured start of each kind (for Vimra it signs in and fills the
// database) finds where its window's picture lands on the screen; every
// measured start reuses those folders, as a user's later start would.
//
// The clock starts just before the WebDriver new-session request, which is
// what launches the program (exec), and stops when the picture is on the
// screen, as read back from the X server: bench/screen_watch watches, from
// before the launch, a rectangle of the screen WATCH_WIDTH × WATCH_HEIGHT
// pixels from the top left corner of the window's web view, where Vimra
// shows the heading and the first rows of "Idag" (the main area, right of
// the sidebar) and the floor its one line of text (the whole page), every
// WATCH_PAUSE_MS. The picture is the one that rectangle settles on: the
// rectangle as it is MEMORY_AFTER_MS after the content is in the document
// (it must have stayed so for at least SETTLED_MS). The clock stops at the
// first moment the screen showed that picture. The same rule holds for
// both programs; a start whose picture did not settle fails the run.
//
// The content in the document is awaited first, as before: for the floor its
// page has the reply, for Vimra the "Idag" list is drawn (the title, the list
// with all of its rows in the document's data, and for the 10k database its
// first row), polled every POLL_MS. Beside the screen's moment each start
// also gives the page's own mark of the first animation frame of its visible
// window with that content ("ruta", "vimra:första-rutan": the clock of
// earlier versions of this benchmark), which falls before the picture reaches
// the screen by what the engine takes to paint and present that frame.
// --detail shows the marks before it too: the content in the document
// ("svar", "vimra:första-bilden") and the first showing ("synlig",
// "vimra:synlig"), and how many changes the watched rectangle went through.
//
// Memory is the proportional set size (PSS, /proc/<pid>/smaps_rollup) of the
// program's whole process tree (its web and network processes included),
// read MEMORY_AFTER_MS after the content was in the document.
//
//   node bench/startup.mjs [runs] [--only=bare,empty,10k] [--detail] [--by-file] [--first-start] [--poll]
//
// --by-file adds, at the end, where the memory lies: each process's PSS by
// mapped file (a library, a font, the executable) or kind of anonymous memory,
// medians over the runs, and the largest differences of each Vimra kind from
// the floor, process by process (UI, web, network).
//
// --detail prints for each start when its page's navigation began (on the
// same clock), the page's marks, and its PSS by process with the anonymous
// memory in it. --poll stops the page's figure at the poll instead of the
// marks (a build from before the marks has none; the screen's figure is the
// same). --first-start measures instead a first start on fresh folders
// (signed out, no database) until its first picture (the sign-in screen) is
// on the screen, against the floor.
//
// VIMRA_BIN as for the end-to-end tests (the test instance: only it lets a
// driver in); BARE_BIN, else bench/bare_webview in VIMRA_BUILD_DIR (build/);
// bench/screen_watch from the same build.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { loadavg, tmpdir } from "node:os";

import { REPO_ROOT, VIMRA_BIN, startApp } from "../tests/e2e/lib/app.mjs";
import { childPids } from "../tests/e2e/lib/processes.mjs";
import { prepareSignIn } from "../tests/e2e/lib/signin.mjs";
import { sleep, waitFor } from "../tests/e2e/lib/wait.mjs";
import { runTool } from "../tests/e2e/lib/xtools.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";
import { addTasks, pageToday, signInThroughScreen } from "./lib/tasks.mjs";

const POLL_MS = 10;
const MEMORY_AFTER_MS = 4000;
const WATCH_WIDTH = 800;
const WATCH_HEIGHT = 260;
const WATCH_PAUSE_MS = 2;
const SETTLED_MS = 1000;
const IDAG_ROWS = 40;

const args = process.argv.slice(2);
const flag = (name) => args.includes(`--${name}`);
const option = (name) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
const runs = Number(args.find((a) => !a.startsWith("--")) ?? 10);
if (!Number.isInteger(runs) || runs < 1) {
  console.error("usage: node bench/startup.mjs [runs] [--only=bare,empty,10k,still] [--detail] [--first-start] [--poll]");
  process.exit(2);
}
const FIRST_START = flag("first-start");
const POLL = flag("poll");
const DETAIL = flag("detail");
const BY_FILE = flag("by-file");
const KINDS = FIRST_START ? ["bare", "first"] : (option("only")?.split(",") ?? ["bare", "empty", "10k"]);
for (const kind of KINDS) {
  if (!["bare", "empty", "10k", "first", "still"].includes(kind)) {
    console.error(`unknown kind ${kind}`);
    process.exit(2);
  }
}
const BENCH_BUILD = join(resolve(REPO_ROOT, process.env.VIMRA_BUILD_DIR ?? "build"), "bench");
const BARE_BIN = process.env.BARE_BIN ? resolve(process.env.BARE_BIN) : join(BENCH_BUILD, "bare_webview");
const SCREEN_WATCH = join(BENCH_BUILD, "screen_watch");
for (const bin of [VIMRA_BIN, BARE_BIN, SCREEN_WATCH]) {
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

// The role of a process of either program's tree.
function roleOf(comm) {
  if (comm.startsWith("WebKitWebProc")) return "web";
  if (comm.startsWith("WebKitNetwork")) return "network";
  return "UI";
}

// PSS in KiB of one process by what is mapped: a file by its name, anonymous
// memory as [heap], [stack], or executable (compiled code) or data.
function pssByFile(p) {
  const by = {};
  let what = "";
  for (const line of readFileSync(`/proc/${p}/smaps`, "utf8").split("\n")) {
    const head = /^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      // Anonymous memory by its access: the engine's compiled code is executable.
      what = head[2].replace(/ \(deleted\)$/, "").replace(/.*\//, "") || `[anon ${head[1].includes("x") ? "executable" : "data"}]`;
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss) by[what] = (by[what] ?? 0) + Number(pss[1]);
  }
  return by;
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
      parts.push({
        name,
        pss: kib("Pss") / 1024,
        anon: kib("Pss_Anon") / 1024,
        rss: kib("Rss") / 1024,
        byFile: BY_FILE ? pssByFile(p) : null,
      });
    } catch {
      // gone meanwhile
    }
  }
  return { pss: total / 1024, parts };
}

// Where the watched rectangle lies on the screen for a window like the one
// of `session`: the page's origin on the screen, from where the X pointer is
// put and where the page sees it (Vimra's header bar lies above its view),
// and, for Vimra, the main area's left edge.
async function watchedRect(display, session) {
  await session.execute(
    "window.__seen = null; document.addEventListener('mousemove', (e) => { window.__seen = [e.clientX, e.clientY]; }, true);",
  );
  const at = [400, 300];
  let seen = null;
  for (const nudge of [0, 1, 2, 3]) {
    await runTool(display, "xdotool", ["mousemove", String(at[0] + nudge), String(at[1] + nudge)]);
    seen = await waitFor(() => session.execute("return window.__seen;"), { timeoutMs: 2000, what: "the page to see the pointer" }).catch(() => null);
    if (seen) {
      at[0] += nudge;
      at[1] += nudge;
      break;
    }
  }
  if (!seen) throw new Error("the page never saw the pointer");
  // Off every window, so that no start draws a hover.
  await runTool(display, "xdotool", ["mousemove", "1910", "1070"]);
  const left = await session.execute("return document.querySelector('.main-area')?.getBoundingClientRect().left ?? 0;");
  return { x: Math.round(at[0] - seen[0] + left), y: Math.round(at[1] - seen[1]) };
}

// One unmeasured start that gives the rectangle; `prepare` runs in it first.
async function firstStart(display, kind, setup, prepare = async () => {}) {
  const app = await startApp({
    display,
    bin: BARE_KINDS.includes(kind) ? BARE_BIN : VIMRA_BIN,
    ...(BARE_KINDS.includes(kind) ? { args: bareArgs(kind) } : {}),
    ...(setup ? { userFolders: setup.folders, busServices: setup.busServices } : {}),
  });
  try {
    await app.waitUntilReady?.({ timeoutMs: 30_000 });
    await prepare(app.session);
    // The tasks a fill adds go straight into the database, behind the shown
    // list's back: this start waits for the heading alone.
    const drawn = kind === "10k" ? HEADING_SHOWN : checks[kind];
    await waitFor(() => app.session.execute(drawn), { timeoutMs: 30_000, intervalMs: POLL_MS, what: `${kind} drawn` });
    return await watchedRect(display, app.session);
  } finally {
    await app.stop();
  }
}

// Signed-in folders, signed in once through the screen and given `fill`, and
// where their window's picture lands.
async function prepareSignedIn(display, kind, fill) {
  const setup = await prepareSignIn();
  const rect = await firstStart(display, kind, setup, async (session) => {
    await signInThroughScreen(session, waitFor);
    await fill(session);
  });
  return { ...setup, rect };
}

// bench/screen_watch on `rect` until stopped: every change of the picture
// there, as { at (ms on the wall clock), hash }, the first being the screen
// before the program.
async function watchScreen(display, { x, y }) {
  const watch = spawn(
    SCREEN_WATCH,
    [x, y, WATCH_WIDTH, WATCH_HEIGHT, 120, WATCH_PAUSE_MS].map(String),
    { env: { ...process.env, DISPLAY: display }, stdio: ["ignore", "pipe", "pipe"] },
  );
  let out = "";
  let said = "";
  watch.stdout.on("data", (chunk) => (out += chunk));
  watch.stderr.on("data", (chunk) => (said += chunk));
  const exited = new Promise((resolve) => watch.on("exit", resolve));
  try {
    await waitFor(() => out.includes("ready"), { timeoutMs: 5000, intervalMs: 5, what: "the screen watched" });
  } catch (e) {
    watch.kill();
    throw new Error(`${e.message}: ${said.trim()}`);
  }
  return {
    changes: () =>
      out
        .split("\n")
        .map((line) => line.split(" "))
        .filter((f) => f.length === 3)
        .map(([at, hash]) => ({ at: Number(at), hash })),
    async stop() {
      watch.kill();
      await exited;
    },
  };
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
  still: ["ruta", "svar", "synlig"],
  first: ["vimra:första-rutan", "vimra:första-bilden", "vimra:synlig"],
  empty: ["vimra:första-rutan", "vimra:första-bilden", "vimra:synlig"],
  "10k": ["vimra:första-rutan", "vimra:första-bilden", "vimra:synlig"],
};

// "still" is the bare program showing a still copy of Vimra's first picture
// of an empty database (its document and styles, no script of its own),
// taken from a start of "empty": what the engine itself takes to lay out,
// paint and present that picture, next to the floor's one line.
const BARE_KINDS = ["bare", "still"];
const STILL_DIR = KINDS.includes("still") ? mkdtempSync(join(tmpdir(), "vimra-still-")) : null;
const STILL_PAGE = STILL_DIR && join(STILL_DIR, "still.html");
const bareArgs = (kind) => (kind === "still" ? ["--second-view", `--page=${STILL_PAGE}`] : ["--second-view"]);

// The page's document as it stands, its styles written into it and every
// script and style link taken out.
const STILL_COPY = `
  const css = [...document.styleSheets].map((sheet) => { try { return [...sheet.cssRules].map((r) => r.cssText).join("\\n"); } catch { return ""; } }).join("\\n");
  const copy = document.documentElement.cloneNode(true);
  copy.querySelectorAll("script, link[rel=stylesheet], style, link[rel=modulepreload]").forEach((e) => e.remove());
  const style = document.createElement("style");
  style.textContent = css;
  copy.querySelector("head").append(style);
  return "<!doctype html>" + copy.outerHTML;`;

// One start of "empty" (with its folders) whose first picture is copied.
async function takeStill(display, setup) {
  const app = await startApp({ display, bin: VIMRA_BIN, userFolders: setup.folders, busServices: setup.busServices });
  try {
    await waitFor(() => app.session.execute(checks.empty), { timeoutMs: 30_000, intervalMs: POLL_MS, what: "empty drawn" });
    await sleep(500);
    writeFileSync(STILL_PAGE, await app.session.execute(STILL_COPY));
  } finally {
    await app.stop();
  }
}

const VISIBLE = "document.visibilityState === 'visible'";
const HEADING_SHOWN = `return ${VISIBLE} && document.querySelector('.main-area h1')?.textContent === 'Idag';`;
const checks = {
  bare: `return ${VISIBLE} && document.documentElement.dataset.ready === 'true';`,
  still: `return ${VISIBLE} && document.documentElement.dataset.ready === 'true';`,
  first: `return ${VISIBLE} && document.documentElement.dataset.ready === 'true';`,
  empty: `return ${VISIBLE} && document.querySelector('.main-area h1')?.textContent === 'Idag' && document.querySelector('.task-list')?.dataset.rader === '0';`,
  "10k": `return ${VISIBLE} && document.querySelector('.main-area h1')?.textContent === 'Idag' && document.querySelector('.task-list')?.dataset.rader === '${IDAG_ROWS}' && !!document.querySelector('.task-row');`,
};

// Each start has an X display of its own (of the same size, so its window
// lands where the first start's did): processes of a stopped program that
// linger a while keep their connections, and a shared display ran out of them.
async function measure(kind, setup) {
  const xvfb = await startXvfb();
  try {
    return await measureOn(xvfb.display, kind, setup);
  } finally {
    await xvfb.stop();
  }
}

async function measureOn(display, kind, setup) {
  const bin = BARE_KINDS.includes(kind) ? BARE_BIN : VIMRA_BIN;
  const watch = await watchScreen(display, setup.rect);
  let app;
  try {
    app = await startApp({
      display,
      bin,
      ...(BARE_KINDS.includes(kind) ? { args: bareArgs(kind) } : {}),
      ...(setup.folders ? { userFolders: setup.folders, busServices: setup.busServices } : {}),
    });
    // The tasks a fill adds go straight into the database, behind the shown
    // list's back: this start waits for the heading alone.
    const drawn = kind === "10k" ? HEADING_SHOWN : checks[kind];
    await waitFor(() => app.session.execute(drawn), { timeoutMs: 30_000, intervalMs: POLL_MS, what: `${kind} drawn` });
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
    const marked = page.origin + frame - start;
    // When the window's page began to load (its navigation), on the same clock.
    const navigation = page.origin - start;
    await sleep(Math.max(0, seen + MEMORY_AFTER_MS - performance.now()));
    const memory = treePss(app.pid);
    // The picture the rectangle settled on, and the first moment it showed it.
    const end = performance.timeOrigin + performance.now();
    const changes = watch.changes();
    const settled = changes.at(-1);
    if (changes.length < 2 || settled.hash === changes[0].hash) throw new Error(`${kind}: nothing reached the watched rectangle`);
    if (end - settled.at < SETTLED_MS)
      throw new Error(`${kind}: the picture did not settle (it changed ${(end - settled.at).toFixed(0)} ms before the end)`);
    const first = changes.findIndex((c) => c.hash === settled.hash);
    const marks = Object.entries(page.marks)
      .filter(([name]) => !name.startsWith("vimra-"))
      .sort((a, b) => a[1] - b[1])
      .map(([name, at]) => `${name} ${at.toFixed(0)}`)
      .join(", ");
    return {
      ready: changes[first].at - start,
      marked,
      mapped: changes[1].at - start,
      changes: changes.length - 1,
      later: changes.length - 1 - first,
      navigation,
      marks,
      ...memory,
    };
  } finally {
    await watch.stop();
    await app?.stop();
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
  for (const kind of KINDS) {
    if (kind === "empty") setups.empty = await prepareSignedIn(xvfb.display, kind, async () => {});
    else if (kind === "10k") setups["10k"] = await prepareSignedIn(xvfb.display, kind, fillTenThousand);
    else if (kind === "still") {
      if (!setups.empty) throw new Error("--only: still needs empty before it");
      await takeStill(xvfb.display, setups.empty);
      setups.still = {
        rect: await firstStart(xvfb.display, kind, null),
        close: async () => rmSync(STILL_DIR, { recursive: true, force: true }),
      };
    }
    else setups[kind] = { rect: await firstStart(xvfb.display, kind, null), close: async () => {} };
  }
  console.log(`  watched: ${KINDS.map((k) => `${k} ${WATCH_WIDTH}×${WATCH_HEIGHT} at ${setups[k].rect.x},${setups[k].rect.y}`).join(", ")}`);
  for (let run = 1; run <= runs; run++) {
    // The order turns by one each run, so a warming cache or a start that
    // follows another's exit falls on every kind alike.
    const order = KINDS.map((_, i) => KINDS[(i + run - 1) % KINDS.length]);
    const line = {};
    for (const kind of order) {
      const r = await measure(kind, setups[kind]);
      results[kind].push(r);
      line[kind] = r;
    }
    console.log(`run ${String(run).padStart(2)}: ${KINDS.map((k) => `${k} ${ms(line[k].ready)} ${mib(line[k].pss)}`).join("   ")}   load ${loadavg()[0].toFixed(2)}`);
    if (DETAIL)
      for (const k of KINDS)
        console.log(
          `    ${k}: navigation at ${line[k].navigation.toFixed(0)} ms, then ${line[k].marks}; frame mark ${line[k].marked.toFixed(0)} ms, ` +
            `first picture on the screen ${line[k].mapped.toFixed(0)} ms, settled one ${line[k].ready.toFixed(0)} ms ` +
            `(${line[k].changes} changes, ${line[k].later} after it); ` +
            line[k].parts.map((p) => `${p.name} ${p.pss.toFixed(1)} (anon ${p.anon.toFixed(1)})`).join(", "),
        );
  }
} finally {
  for (const setup of Object.values(setups)) await setup.close();
  await xvfb.stop();
}

console.log(`load average at the end ${load()}`);
const med = (kind, key) => median(results[kind].map((r) => r[key]));
console.log(`median, exec to the picture on the screen: ${KINDS.map((k) => `${k} ${ms(med(k, "ready"))} ${mib(med(k, "pss"))}`).join("   ")}`);
console.log(`median, exec to the page's frame mark:     ${KINDS.map((k) => `${k} ${ms(med(k, "marked"))}`).join("   ")}`);
console.log(`median navigation start: ${KINDS.map((k) => `${k} ${ms(med(k, "navigation"))}`).join("   ")}`);
if (KINDS.includes("bare")) {
  for (const kind of KINDS.filter((k) => k !== "bare")) {
    // Each run's starts are moments apart, so the ratio within a run sees the
    // same machine; its median holds steadier while other work comes and goes.
    const paired = (key) => median(results[kind].map((r, i) => r[key] / results.bare[i][key])).toFixed(2);
    const ratio = (key) => (med(kind, key) / med("bare", key)).toFixed(2);
    console.log(
      `ratio ${kind}/bare: on the screen ${ratio("ready")} (median of the runs' own ratios ${paired("ready")})` +
        `   frame mark ${ratio("marked")} (runs' own ${paired("marked")})` +
        `   PSS ${ratio("pss")} (runs' own ${paired("pss")})`,
    );
  }
}

// Where the memory lies: per process role, the median PSS of each mapped file
// over the runs, and the largest differences from the floor.
if (BY_FILE && KINDS.includes("bare")) {
  const byRole = (kind) => {
    const roles = {};
    for (const r of results[kind]) {
      const run = {};
      for (const part of r.parts) {
        const role = roleOf(part.name);
        run[role] ??= {};
        for (const [what, kib] of Object.entries(part.byFile ?? {})) run[role][what] = (run[role][what] ?? 0) + kib;
      }
      for (const [role, files] of Object.entries(run)) {
        roles[role] ??= [];
        roles[role].push(files);
      }
    }
    const medians = {};
    for (const [role, runsOf] of Object.entries(roles)) {
      const names = new Set(runsOf.flatMap((files) => Object.keys(files)));
      medians[role] = Object.fromEntries([...names].map((n) => [n, median(runsOf.map((files) => files[n] ?? 0)) / 1024]));
    }
    return medians;
  };
  const floor = byRole("bare");
  for (const kind of KINDS.filter((k) => k !== "bare")) {
    const mine = byRole(kind);
    for (const role of ["UI", "web", "network"]) {
      const a = floor[role] ?? {};
      const b = mine[role] ?? {};
      const total = (files) => Object.values(files).reduce((x, y) => x + y, 0);
      const rows = [...new Set([...Object.keys(a), ...Object.keys(b)])]
        .map((n) => ({ n, d: (b[n] ?? 0) - (a[n] ?? 0), a: a[n] ?? 0, b: b[n] ?? 0 }))
        .filter((r) => Math.abs(r.d) >= 0.1)
        .sort((x, y) => Math.abs(y.d) - Math.abs(x.d))
        .slice(0, 14);
      console.log(`PSS by file, ${kind} against bare, ${role} process: ${(total(b) - total(a)).toFixed(1)} MiB more in all`);
      for (const r of rows) console.log(`  ${(r.d >= 0 ? "+" : "") + r.d.toFixed(2)} MiB  ${r.n} (${r.a.toFixed(2)} → ${r.b.toFixed(2)})`);
    }
  }
}
