// Round trip of one database select through the test bridge host: from
// writing the call on the host's standard input to reading its answer, one
// call at a time, over many calls. The host runs the real database service on
// a real vimra.db in a temporary folder, so the figure holds the bridge (JSON
// in and out, the shell's routing and access check), the database service
// (after the warm-up both selects are quick reads, run on the event loop) and
// SQLite itself.
//
//   node bench/bridge_roundtrip.mjs [calls]     (default 2000, after 200 warm-up calls)
//
// Host: $VIMRA_BRIDGE_HOST, else tests/bridge_host/vimra_bridge_host in
// $VIMRA_BUILD_DIR (default build/).
import { rmSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { spawnBridgeHost } from "./lib/bridge_host.mjs";

const WARM_UP = 200;
const calls = Number(process.argv[2] ?? 2000);
if (!Number.isInteger(calls) || calls < 1) {
  console.error("usage: node bench/bridge_roundtrip.mjs [calls]   (calls: a whole number ≥ 1)");
  process.exit(2);
}

const { binary, root, host } = spawnBridgeHost();
const waiting = new Map();
let onReady;
const ready = new Promise((res) => (onReady = res));
createInterface({ input: host.stdout }).on("line", (line) => {
  const message = JSON.parse(line);
  if ("ready" in message) return onReady(message.ready);
  const settle = waiting.get(message.id);
  if (!settle) return;
  waiting.delete(message.id);
  settle(message);
});
host.on("exit", (code) => {
  if (waiting.size > 0) {
    console.error(`bridge host ended (code ${code}) with calls unanswered`);
    process.exit(1);
  }
});

let nextId = 1;
function call(cmd, args) {
  const id = nextId++;
  return new Promise((res, rej) => {
    waiting.set(id, (message) => ("err" in message ? rej(new Error(message.err)) : res(message.ok)));
    host.stdin.write(`${JSON.stringify({ id, window: "main", cmd, args })}\n`);
  });
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}
function median(sorted) {
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

async function measure(label, query, values) {
  const args = { db: "sqlite:vimra.db", query, values };
  for (let i = 0; i < WARM_UP; i++) await call("sql:select", args);
  const times = [];
  for (let i = 0; i < calls; i++) {
    const started = performance.now();
    await call("sql:select", args);
    times.push((performance.now() - started) * 1000);
  }
  times.sort((a, b) => a - b);
  const us = (v) => `${v.toFixed(0).padStart(5)} µs`;
  console.log(
    `${label.padEnd(34)} median ${us(median(times))}   p10 ${us(percentile(times, 10))}` +
      `   p90 ${us(percentile(times, 90))}   p99 ${us(percentile(times, 99))}`,
  );
}

try {
  const { dataDir } = await ready;
  console.log(`Vimra bridge round trip, ${calls} calls each: ${binary}`);
  console.log(`database: ${join(dataDir, "vimra.db")}`);
  await call("sql:load", { db: "sqlite:vimra.db" });
  await call("sql:execute", {
    db: "sqlite:vimra.db",
    query: "INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, $3)",
    values: ["ui.farglage", "dark", new Date().toISOString().replace(/\.\d{3}Z$/, "Z")],
  });
  await measure("select of one setting (getSetting)", "SELECT value FROM settings WHERE key = $1", ["ui.farglage"]);
  await measure("SELECT 1 (bridge and pool only)", "SELECT 1 AS one", []);
} finally {
  host.stdin.end();
  await new Promise((res) => (host.exitCode !== null ? res() : host.on("exit", res)));
  rmSync(root, { recursive: true, force: true });
}
