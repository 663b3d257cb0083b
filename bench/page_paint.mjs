// The page's own share of start-up: from navigation to first paint in
// WebKitGTK, for the built page (ui/dist) against a one-line page, loaded the
// same way and interleaved.
//
// Both are served from a loopback HTTP server (no-store) into the
// MiniBrowser that the WebKitGTK package ships, driven by WebKitWebDriver;
// every load gets a fresh browser, so nothing is cached or warm. Outside the
// program the page has no bridge: it draws its root and its commands fail,
// which costs it nothing here. Printed per kind: the median of
// "first-contentful-paint" (navigation start to first paint), of the
// page's first render (the mark "vimra:första-renderingen") and, for the
// page, of the scripts' and style sheet's transfer (resource entries).
//
// Then the same figures in the program itself (build/vimra-test or VIMRA_BIN).
// Its main window is hidden until the page's start-up asks to show it, after
// the start-up's reads (colour mode, start switches), and the window's first
// paint follows that request. Each program run is a later start on one set of
// per-user folders, whose database the first (unmeasured) start created.
// Interleaved with them runs the bare WebKitGTK program of bench/startup.mjs
// (BARE_BIN, else bench/bare_webview in the build): a one-line page on a
// custom scheme whose window also stays hidden until its page asks, with the
// renderer chosen as the program chooses it. For both, bench/screen_watch
// watches the top of the X screen (1100 × 300 pixels from the corner, where a
// window lands without a window manager) and gives when the window's first
// picture reached it, counted from the page's navigation like the rest.
//
//   node bench/page_paint.mjs [runs]     (default 15; build first)
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { createServer } from "node:http";
import { join, resolve } from "node:path";

import { sendBuiltFile } from "../tests/e2e/lib/builtFiles.mjs";
import { startSessionBus } from "../tests/e2e/lib/dbus.mjs";
import { makeUserFolders } from "../tests/e2e/lib/folders.mjs";
import { REPO_ROOT, VIMRA_BIN, startApp } from "../tests/e2e/lib/app.mjs";
import { waitFor } from "../tests/e2e/lib/wait.mjs";
import { miniBrowserPath, startDriver } from "../tests/e2e/lib/webdriver.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";

const MINIBROWSER = miniBrowserPath();
const DIST = join(REPO_ROOT, "ui", "dist");
const ONE_LINE = "<!doctype html><html lang=sv><meta charset=utf-8><title>Vimra</title><p>Vimra</p>";

const BARE_BIN = process.env.BARE_BIN
  ? resolve(process.env.BARE_BIN)
  : join(resolve(REPO_ROOT, process.env.VIMRA_BUILD_DIR ?? "build"), "bench", "bare_webview");
const SCREEN_WATCH = join(resolve(REPO_ROOT, process.env.VIMRA_BUILD_DIR ?? "build"), "bench", "screen_watch");
const runs = Number(process.argv[2] ?? 15);
if (!Number.isInteger(runs) || runs < 1) {
  console.error("usage: node bench/page_paint.mjs [runs]   (runs: a whole number ≥ 1)");
  process.exit(2);
}
for (const bin of [VIMRA_BIN, BARE_BIN, SCREEN_WATCH]) {
  if (!existsSync(bin)) {
    console.error(`missing ${bin}: build first (cmake --build build)`);
    process.exit(2);
  }
}
if (!existsSync(join(DIST, "index.html"))) {
  console.error(`no built page in ${DIST}: run (cd ui && npm run build) first`);
  process.exit(2);
}

function serve() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    res.setHeader("cache-control", "no-store");
    if (path === "/en-rad.html") {
      res.setHeader("content-type", "text/html; charset=utf-8");
      return res.end(ONE_LINE);
    }
    sendBuiltFile(res, DIST, path, "index.html");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (value) => (value == null ? "    –   " : `${value.toFixed(0).padStart(5)} ms`);

const READ = `
  const paint = performance.getEntriesByName("first-contentful-paint")[0];
  if (!paint || document.readyState !== "complete") return null;
  const render = performance.getEntriesByName("vimra:första-renderingen")[0];
  const shown = performance.getEntriesByName("vimra:visas")[0];
  const assets = performance.getEntriesByType("resource").filter((e) => /\\.(js|css)$/.test(e.name));
  return {
    paint: paint.startTime,
    render: render ? render.startTime : null,
    shown: shown ? shown.startTime : null,
    assetsEnd: assets.length ? Math.max(...assets.map((e) => e.responseEnd)) : null,
  };`;
const READ_WITH_ORIGIN = READ.replace("return {", "return {\n    origin: performance.timeOrigin,");

const server = await serve();
const base = `http://127.0.0.1:${server.address().port}`;
const xvfb = await startXvfb({ screen: "1280x800x24" });
const folders = makeUserFolders("vimra-bench-");
const env = { ...process.env, ...folders.env, DISPLAY: xvfb.display, GDK_BACKEND: "x11" };
delete env.WAYLAND_DISPLAY;
delete env.DBUS_SESSION_BUS_ADDRESS;
const bus = await startSessionBus({ env });
env.DBUS_SESSION_BUS_ADDRESS = bus.address;
const driver = await startDriver({ env });

async function load(path) {
  const session = await driver.client.newSession({
    "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation"] },
  });
  try {
    await driver.client.request("POST", `/session/${session.id}/url`, { url: base + path });
    return await waitFor(() => session.execute(READ), { timeoutMs: 10_000, intervalMs: 20, what: `${path} painted` });
  } finally {
    await session.delete();
  }
}

const results = { line: [], page: [] };
console.log(`Navigation to first paint in WebKitGTK, ${runs} loads each, interleaved: ${DIST}`);
try {
  for (let run = 1; run <= runs; run++) {
    const line = await load("/en-rad.html");
    const page = await load("/index.html");
    results.line.push(line);
    results.page.push(page);
    console.log(
      `run ${String(run).padStart(2)}: one line ${ms(line.paint)}   page ${ms(page.paint)}` +
        `   (first render ${ms(page.render)}, scripts loaded ${ms(page.assetsEnd)})`,
    );
  }
} finally {
  await driver.stop();
  await bus.stop();
  await xvfb.stop();
  folders.remove();
  server.close();
}
const program = [];
const bare = [];
const userFolders = makeUserFolders("vimra-bench-app-");

// One start of `bin` with the screen watched: the page's figures, and when
// its window's first picture reached the screen (after navigation, as they).
// Each start has an X display of its own: processes of a stopped program that
// linger a while keep their connections, and a shared display ran out of them.
async function start(bin, what, options = {}) {
  const programDisplay = await startXvfb({ screen: "1280x800x24" });
  try {
    return await startOn(programDisplay, bin, what, options);
  } finally {
    await programDisplay.stop();
  }
}

async function startOn(programDisplay, bin, what, options) {
  const watch = spawn(SCREEN_WATCH, ["0", "0", "1100", "300", "20"], { env: { ...process.env, DISPLAY: programDisplay.display } });
  let seen = "";
  let said = "";
  watch.stdout.on("data", (chunk) => (seen += chunk));
  watch.stderr.on("data", (chunk) => (said += chunk));
  const exited = new Promise((resolve) => watch.on("exit", resolve));
  try {
    await waitFor(() => seen.includes("ready"), { timeoutMs: 5_000, what: `screen watched (${said.trim()})` });
    const app = await startApp({ display: programDisplay.display, bin, ...options });
    try {
      const result = await waitFor(() => app.session.execute(READ_WITH_ORIGIN), { timeoutMs: 30_000, intervalMs: 10, what });
      const lit = await waitFor(
        () => seen.split("\n").map((line) => line.split(" ")).find((f) => f.length === 3 && Number(f[2]) > 0),
        { timeoutMs: 10_000, intervalMs: 20, what: `${what} on screen` },
      );
      return { ...result, screen: Number(lit[0]) - result.origin };
    } finally {
      await app.stop();
    }
  } finally {
    watch.kill();
    await exited;
  }
}

try {
  const firstDisplay = await startXvfb({ screen: "1280x800x24" });
  const first = await startApp({ display: firstDisplay.display, userFolders });
  await first.waitUntilReady({ timeoutMs: 30_000 });
  await first.stop();
  await firstDisplay.stop();
  for (let run = 1; run <= runs; run++) {
    const result = await start(VIMRA_BIN, "main painted", { userFolders });
    program.push(result);
    const line = await start(BARE_BIN, "bare painted");
    bare.push(line);
    console.log(
      `program run ${String(run).padStart(2)}: main window first paint ${ms(result.paint)}, on screen ${ms(result.screen)}` +
        `   (first render ${ms(result.render)}, asked to be shown ${ms(result.shown)})` +
        `   bare one line: first paint ${ms(line.paint)}, on screen ${ms(line.screen)}`,
    );
  }
} finally {
  userFolders.remove();
}

const pick = (list, key) => list.map((r) => r[key]).filter((v) => v != null);
const line = median(pick(results.line, "paint"));
const page = median(pick(results.page, "paint"));
console.log(`median: one line ${ms(line)}   page ${ms(page)}   difference ${ms(page - line)}`);
const render = pick(results.page, "render");
if (render.length) console.log(`median of the page's first render: ${ms(median(render))}`);
const programPaint = median(pick(program, "paint"));
const barePaint = median(pick(bare, "paint"));
const programScreen = median(pick(program, "screen"));
const bareScreen = median(pick(bare, "screen"));
console.log(
  `program: main window first paint ${ms(programPaint)}   on screen ${ms(programScreen)}   first render ${ms(median(pick(program, "render")))}` +
    `   asked to be shown ${ms(median(pick(program, "shown")))}`,
);
console.log(
  `bare program, one line shown on request: first paint ${ms(barePaint)}   on screen ${ms(bareScreen)}` +
    `   difference: first paint ${ms(programPaint - barePaint)}, on screen ${ms(programScreen - bareScreen)}`,
);
