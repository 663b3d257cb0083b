// Start-up time of the real executable under Xvfb and WebKitWebDriver.
//
// Each run has fresh per-user folders and its own driver. The clock starts
// just before the new-session request, which is what launches the app, and
// stops when document.documentElement.dataset.ready === "true" is seen in
// main (polled every POLL_MS). The time until the new-session answer is
// reported on its own.
//
//   node bench/startup.mjs [runs]        (default 10; VIMRA_BIN as for the tests)
import { VIMRA_BIN, startApp } from "../tests/e2e/lib/app.mjs";
import { startXvfb } from "../tests/e2e/lib/xvfb.mjs";

const POLL_MS = 10;

const runs = Number(process.argv[2] ?? 10);
if (!Number.isInteger(runs) || runs < 1) {
  console.error("usage: node bench/startup.mjs [runs]   (runs: a whole number ≥ 1)");
  process.exit(2);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const ms = (value) => `${value.toFixed(0).padStart(5)} ms`;

console.log(`Vimra start-up, ${runs} run${runs === 1 ? "" : "s"}: ${VIMRA_BIN}`);
const session = [];
const ready = [];
const xvfb = await startXvfb();
try {
  for (let run = 1; run <= runs; run++) {
    const app = await startApp({ display: xvfb.display });
    try {
      await app.waitUntilReady({ timeoutMs: 30_000, intervalMs: POLL_MS });
      const readyAt = performance.now();
      const { sessionRequested, sessionAnswered } = app.timings;
      session.push(sessionAnswered - sessionRequested);
      ready.push(readyAt - sessionRequested);
      console.log(`run ${String(run).padStart(2)}: new session ${ms(session.at(-1))}   page ready ${ms(ready.at(-1))}`);
    } finally {
      await app.stop();
    }
  }
} finally {
  await xvfb.stop();
}
console.log(`median: new session ${ms(median(session))}   page ready ${ms(median(ready))}`);
