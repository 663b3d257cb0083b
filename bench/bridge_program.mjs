// Round trip of one bridge call in the real program, timed inside its page,
// against the same round trip of the bare WebKitGTK program in the same run.
//
// Both programs run side by side under one Xvfb display, each with its own
// WebKitWebDriver session (Vimra's test instance with fresh per-user folders;
// bench/bare_webview, whose bridge answers every message at once on its event
// loop). In every round each kind below makes CALLS calls one after the
// other, from its page, and the order of the kinds turns from round to round,
// so the machine's load falls on all of them alike:
//
//   getSetting   sql:select "SELECT value FROM settings WHERE key = $1", the
//                page's getSetting: page → WebKit → event loop → the
//                database's worker → event loop → WebKit → page
//   no-op        quick_entry_shortcut_default: answered on the event loop,
//                the bridge and the shell's routing alone
//   bare         the bare program's postMessage: what WebKitGTK's script
//                message with reply costs by itself
//
// Each call is timed with performance.now() around the awaited Promise. The
// page clock's resolution is printed first; where it is coarse (WebKit may
// round it), the time of each batch of BATCH calls is divided by BATCH
// instead, so medians still mean something.
//
//   node bench/bridge_program.mjs [rounds]     (default 20 rounds of 250 calls a kind)
//
// VIMRA_BIN as for the end-to-end tests (the test instance: only it lets a
// driver in); BARE_BIN, else bench/bare_webview in VIMRA_BUILD_DIR (build/).
// VIMRA_BASE_BIN names another build of the test instance (the program before
// a change, say): its getSetting then joins the rounds as a fourth kind.
import { existsSync } from "node:fs";
import { loadavg } from "node:os";
import { join, resolve } from "node:path";

import { REPO_ROOT, VIMRA_BIN, startApp } from "../tests/e2e/lib/app.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";

const CALLS = 250;
const WARM_UP = 100;
const BATCH = 25;
const SETTING = "ui.farglage";

const rounds = Number(process.argv[2] ?? 20);
if (!Number.isInteger(rounds) || rounds < 1) {
  console.error("usage: node bench/bridge_program.mjs [rounds]   (rounds: a whole number ≥ 1)");
  process.exit(2);
}
const BARE_BIN = process.env.BARE_BIN
  ? resolve(process.env.BARE_BIN)
  : join(resolve(REPO_ROOT, process.env.VIMRA_BUILD_DIR ?? "build"), "bench", "bare_webview");
const BASE_BIN = process.env.VIMRA_BASE_BIN ? resolve(process.env.VIMRA_BASE_BIN) : null;
for (const bin of [VIMRA_BIN, BARE_BIN, ...(BASE_BIN ? [BASE_BIN] : [])]) {
  if (!existsSync(bin)) {
    console.error(`not found: ${bin} (build it first)`);
    process.exit(1);
  }
}

// Inside a page: `calls` round trips of `send()` one after the other; each
// one's time in µs, or each batch's mean where the clock is too coarse.
const TIMED_LOOP = `
  const [calls, batch, perCall, kind, setting, done] = arguments;
  const send = kind === "bare"
    ? () => window.webkit.messageHandlers.shell.postMessage('{"cmd":"show_main_window","args":{}}')
    : kind === "getSetting"
      ? () => window.__SHELL__.invoke("sql:select",
          { db: "sqlite:vimra.db", query: "SELECT value FROM settings WHERE key = $1", values: [setting] })
      : () => window.__SHELL__.invoke("quick_entry_shortcut_default", {});
  (async () => {
    const times = [];
    if (perCall) {
      for (let i = 0; i < calls; i++) {
        const t = performance.now();
        await send();
        times.push((performance.now() - t) * 1000);
      }
    } else {
      for (let i = 0; i < calls; i += batch) {
        const t = performance.now();
        for (let j = 0; j < batch; j++) await send();
        times.push(((performance.now() - t) * 1000) / batch);
      }
    }
    return times;
  })().then(done, (e) => done({ error: String(e) }));`;

// The smallest step of the page's clock, in µs.
const CLOCK_STEP = `
  let smallest = Infinity;
  for (let i = 0; i < 2000; i++) {
    const a = performance.now();
    let b = a;
    while (b === a) b = performance.now();
    smallest = Math.min(smallest, b - a);
  }
  return smallest * 1000;`;

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}
function median(sorted) {
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

async function timed(session, kind, calls, perCall) {
  const times = await session.executeAsync(TIMED_LOOP, calls, BATCH, perCall, kind, SETTING);
  if (!Array.isArray(times)) throw new Error(`${kind}: ${times?.error ?? JSON.stringify(times)}`);
  return times;
}

const xvfb = await startXvfb({ screen: "1280x800x24" });
const started = [];
try {
  const vimra = await startApp({ display: xvfb.display, scriptTimeoutMs: 120_000 });
  started.push(vimra);
  await vimra.waitUntilReady();
  const bare = await startApp({ display: xvfb.display, bin: BARE_BIN, scriptTimeoutMs: 120_000 });
  started.push(bare);
  await bare.waitUntilReady();

  let base = null;
  if (BASE_BIN) {
    base = await startApp({ display: xvfb.display, bin: BASE_BIN, scriptTimeoutMs: 120_000 });
    started.push(base);
    await base.waitUntilReady();
  }
  for (const app of [vimra, base].filter(Boolean)) {
    const stored = await app.session.executeAsync(
      `const [key, done] = arguments;
       window.__SHELL__.invoke("sql:execute", { db: "sqlite:vimra.db",
         query: "INSERT INTO settings (key, value, updated_at) VALUES ($1, 'dark', '2025-01-01T00:00:00Z') " +
                "ON CONFLICT (key) DO UPDATE SET value = excluded.value", values: [key] })
         .then(() => done(true), (e) => done(String(e)));`,
      SETTING,
    );
    if (stored !== true) throw new Error(`the setting could not be stored: ${stored}`);
  }

  let step = 0;
  for (const app of started) step = Math.max(step, await app.session.execute(CLOCK_STEP));
  const perCall = step <= 20;
  const kinds = [
    { kind: "getSetting", session: vimra.session, label: "Vimra getSetting (sql:select)" },
    { kind: "no-op", session: vimra.session, label: "Vimra no-op command" },
    { kind: "bare", session: bare.session, label: "bare program postMessage" },
  ];
  if (base) kinds.push({ kind: "getSetting", id: "base", session: base.session, label: "VIMRA_BASE_BIN getSetting" });
  for (const k of kinds) await timed(k.session, k.kind, WARM_UP, perCall);

  console.log(`Bridge round trip in the program, ${rounds} rounds × ${CALLS} calls a kind: ${VIMRA_BIN}`);
  console.log(`page clock step ${step.toFixed(1)} µs: ${perCall ? "each call timed" : `mean of each ${BATCH} calls`}`);
  console.log(`load average at the start: ${loadavg().map((v) => v.toFixed(2)).join(" ")}`);
  const idOf = (k) => k.id ?? k.kind;
  const all = new Map(kinds.map((k) => [idOf(k), []]));
  const ratios = [];
  for (let r = 0; r < rounds; r++) {
    const order = kinds.map((_, i) => kinds[(i + r) % kinds.length]);
    const medians = {};
    for (const k of order) {
      const times = await timed(k.session, k.kind, CALLS, perCall);
      all.get(idOf(k)).push(...times);
      medians[idOf(k)] = median([...times].sort((a, b) => a - b));
    }
    ratios.push(medians.getSetting / medians.bare);
  }
  const us = (v) => `${v.toFixed(0).padStart(5)} µs`;
  for (const k of kinds) {
    const sorted = all.get(idOf(k)).sort((a, b) => a - b);
    console.log(
      `${k.label.padEnd(31)} median ${us(median(sorted))}   p10 ${us(percentile(sorted, 10))}` +
        `   p90 ${us(percentile(sorted, 90))}   p99 ${us(percentile(sorted, 99))}`,
    );
  }
  ratios.sort((a, b) => a - b);
  console.log(`getSetting / bare: median of the rounds' own ratios ${median(ratios).toFixed(2)}`);
  console.log(`load average at the end:   ${loadavg().map((v) => v.toFixed(2)).join(" ")}`);
} finally {
  for (const app of [...started].reverse()) await app.stop();
  await xvfb.stop();
}
