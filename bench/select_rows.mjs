// Native cost per task row of a select through the test bridge host: the
// statement on SQLite, the rows written as JSON text, and the answer's way
// through the shell, the event loop and the pipe, per whole task row.
//
// Seeds 10,000 tasks with every column of `tasks` filled (and 200 projects),
// then times, one call at a time, the select of the whole task row with its
// project's name and emoji (30 columns) with LIMIT 3000 and with LIMIT 1.
// Each call is timed from writing it to the moment its whole answer line has
// arrived, before the client parses it; the cost per row is
//
//   (median of the 3,000-row calls − median of the 1-row calls) / 2,999
//
// so the fixed cost of a call and the client's parsing are both left out. The
// client's JSON.parse of the 3,000-row answer is printed beside it.
//
//   node bench/select_rows.mjs [calls]     (default 200 of each, after 20 warm-up calls)
//
// Host: $VIMRA_BRIDGE_HOST, else tests/bridge_host/vimra_bridge_host in
// $VIMRA_BUILD_DIR (default build/).
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import { spawnBridgeHost } from "./lib/bridge_host.mjs";

const WARM_UP = 20;
const TASKS = 10_000;
const ROWS = 3_000;
const calls = Number(process.argv[2] ?? 200);
if (!Number.isInteger(calls) || calls < 1) {
  console.error("usage: node bench/select_rows.mjs [calls]   (calls: a whole number ≥ 1)");
  process.exit(2);
}

const { binary, root, host } = spawnBridgeHost();

// Whole lines with the moment each was complete, read straight off the pipe
// so that no parsing happens before the clock is read.
let onLine = () => {};
let pending = [];
host.stdout.on("data", (chunk) => {
  let start = 0;
  for (let end = chunk.indexOf(10); end !== -1; end = chunk.indexOf(10, start)) {
    const arrived = performance.now();
    pending.push(chunk.subarray(start, end));
    const line = pending.length === 1 ? pending[0] : Buffer.concat(pending);
    pending = [];
    onLine(line, arrived);
    start = end + 1;
  }
  if (start < chunk.length) pending.push(chunk.subarray(start));
});
host.on("exit", (code) => {
  if (code !== 0) console.error(`bridge host ended with code ${code}`);
});

function nextLine() {
  return new Promise((res) => {
    onLine = (line, arrived) => res({ line, arrived });
  });
}

let nextId = 1;
// One call at a time: the next line is its answer.
async function call(cmd, args) {
  const answer = nextLine();
  const started = performance.now();
  host.stdin.write(`${JSON.stringify({ id: nextId++, window: "main", cmd, args })}\n`);
  const { line, arrived } = await answer;
  return { line, ms: arrived - started };
}
async function must(cmd, args) {
  const { line } = await call(cmd, args);
  const message = JSON.parse(line);
  if ("err" in message) throw new Error(`${cmd}: ${message.err}`);
  return message.ok;
}

// Processor time the host has used so far (user and system, all threads), in ms.
function hostCpuMs() {
  const fields = readFileSync(`/proc/${host.pid}/stat`, "utf8").split(") ")[1].split(" ");
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / CLOCK_TICKS;
}
const CLOCK_TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const DB = "sqlite:vimra.db";
const SEED = [
  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 200) " +
    "INSERT INTO projects (id, name, emoji, sort_index, created_at, updated_at) " +
    "SELECT printf('p%05d-6f1c-4d2a-9b7e-0c3a5e7d9f11', i), printf('Projekt nummer %d', i), '📁', " +
    "printf('a%04d', i), '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM n",
  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $1) " +
    "INSERT INTO tasks (id, project_id, heading_id, area_id, title, notes, when_type, when_date, deadline, " +
    "sort_index, assignee_oid, repeat_rule, repeat_parent_id, source_type, source_url, source_label, origin, " +
    "planner_task_id, planner_etag, planner_dirty, todo_task_id, todo_external_id, todo_completed, completed_at, " +
    "canceled_at, deleted_at, created_at, updated_at) " +
    "SELECT printf('t%07d-8a4b-4c1d-9e2f-3a4b5c6d7e8f', i), printf('p%05d-6f1c-4d2a-9b7e-0c3a5e7d9f11', i % 200), " +
    "NULL, NULL, printf('Ring tillbaka till kunden om offert %d och boka möte', i), " +
    "printf('Anteckning %d: kom ihåg att fråga om \"leveransdatum\" och pris.', i), " +
    "'scheduled', date('2026-03-01', printf('+%d days', i % 90)), date('2026-04-01', printf('+%d days', i % 60)), " +
    "printf('a%06d', i), 'c0ffee00-1111-2222-3333-444455556666', " +
    "'{\"freq\":\"weekly\",\"interval\":1,\"byDay\":[\"MO\",\"TH\"]}', NULL, 'planner', " +
    "printf('https://tasks.office.com/vardekora.se/sv-SE/Home/Task/%d', i), 'Planner', 'planner', " +
    "printf('pl-%d-AbCdEfGhIjKlMnOp', i), 'W/\"JzEtVGFzayAgQEBAQEBAQEBAQEBAQEBAWCc=\"', i % 2, " +
    "printf('AAMkAGI2-%d', i), printf('AAMkADM3-%d', i), 0, NULL, NULL, NULL, " +
    "'2026-01-01T08:00:00Z', datetime('2026-01-01T08:00:00', printf('+%d minutes', i)) || 'Z' FROM n",
  "ANALYZE",
];
const SELECT =
  "SELECT t.*, p.name AS project_name, p.emoji AS project_emoji FROM tasks t " +
  "LEFT JOIN projects p ON p.id = t.project_id ORDER BY t.rowid LIMIT $1";

try {
  await nextLine(); // {"ready": …}
  console.log(`Vimra select rows, ${calls} calls each: ${binary}`);
  await must("sql:load", { db: DB });
  await must("sql:execute", { db: DB, query: SEED[0], values: [] });
  await must("sql:execute", { db: DB, query: SEED[1], values: [TASKS] });
  await must("sql:execute", { db: DB, query: SEED[2], values: [] });

  const many = { db: DB, query: SELECT, values: [ROWS] };
  const one = { db: DB, query: SELECT, values: [1] };
  const sample = JSON.parse((await call("sql:select", many)).line).ok;
  if (sample.length !== ROWS || Object.keys(sample[0]).length !== 30) throw new Error("unexpected rows");
  for (let i = 0; i < WARM_UP; i++) {
    await call("sql:select", many);
    await call("sql:select", one);
  }
  // The calls of each kind in a run of their own, so that the host's processor
  // time (all its threads, from /proc) can be told apart too: unlike the
  // wall-clock times it does not grow when other work holds the machine.
  const manyMs = [];
  const oneMs = [];
  const parseMs = [];
  let bytes = 0;
  let cpu = hostCpuMs();
  for (let i = 0; i < calls; i++) {
    const m = await call("sql:select", many);
    manyMs.push(m.ms);
    bytes = m.line.length;
    const text = m.line.toString("utf8");
    const parseStart = performance.now();
    JSON.parse(text);
    parseMs.push(performance.now() - parseStart);
  }
  const manyCpu = hostCpuMs() - cpu;
  cpu = hostCpuMs();
  for (let i = 0; i < calls; i++) oneMs.push((await call("sql:select", one)).ms);
  const oneCpu = hostCpuMs() - cpu;

  const perRow = ((median(manyMs) - median(oneMs)) * 1000) / (ROWS - 1);
  const cpuPerRow = (((manyCpu - oneCpu) / calls) * 1000) / (ROWS - 1);
  console.log(`${ROWS} rows of ${TASKS} tasks, 30 columns, ${(bytes / ROWS).toFixed(0)} bytes of JSON per row`);
  console.log(`  ${ROWS}-row call  median ${median(manyMs).toFixed(2).padStart(7)} ms (until the answer line is in)`);
  console.log(`  1-row call     median ${median(oneMs).toFixed(2).padStart(7)} ms`);
  console.log(`  native cost per row    ${perRow.toFixed(2).padStart(7)} µs`);
  console.log(`  host processor time    ${cpuPerRow.toFixed(2).padStart(7)} µs per row (all its threads)`);
  console.log(
    `  client JSON.parse      ${((median(parseMs) * 1000) / ROWS).toFixed(2).padStart(7)} µs per row (not counted above)`,
  );
} finally {
  host.stdin.end();
  await new Promise((res) => (host.exitCode !== null ? res() : host.on("exit", res)));
  rmSync(root, { recursive: true, force: true });
}
