/// <reference types="node" />
// Benchmark: 10,000 changes from one device to another through the fake
// backend service: 2,500 new tasks on device a, each queued as four change
// records (created, sort_index, title, notes), pushed by a in batches of 500
// and pulled and applied by b in pages of 500. Both devices are bridge hosts
// of their own, signed in through the fake identity platform. Prints the
// time of the push and of the pull per run, and the medians; the anchor,
// taken in every run, is b's 20 requests of GET /api/me one after another:
// the pull's 20 requests without their pages and writes.
// Run with: cd ui && VIMRA_BRIDGE_HOST=… npm run bench -- sync

import { afterAll, beforeAll, describe, it } from "vitest";
import { type Device, startDevice, startTestFakes, type StartedFakes } from "../src/sync/testing/devices";

const TASKS = 2_500;
const RUNS = 3;
const STAMP = "2026-01-01T00:00:00Z";
const numbers = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $1) ";

let fakes: StartedFakes;
let a: Device;
let b: Device;

beforeAll(async () => {
  fakes = await startTestFakes();
  a = await startDevice(fakes.fakes, "a");
  b = await startDevice(fakes.fakes, "b");
  await a.settings.setSetting("sync.device_id", "enhet-a");
  await b.settings.setSetting("sync.device_id", "enhet-b");
}, 60_000);

afterAll(async () => {
  await a?.close();
  await b?.close();
  await fakes?.close();
});

async function seed(run: number): Promise<void> {
  const db = await a.db.getDatabase();
  const prefix = `r${run}-`;
  await db.batch([
    {
      query:
        numbers +
        "INSERT INTO tasks (id, title, notes, sort_index, created_at, updated_at) " +
        "SELECT $2 || printf('%05d', i), printf('Uppgift %d', i), 'anteckning', printf('a%05d', i), $3, $3 FROM n",
      values: [TASKS, prefix, STAMP],
    },
    {
      query:
        "INSERT INTO change_queue (change_id, entity_type, entity_id, field, value, occurred_at) " +
        "SELECT lower(hex(randomblob(16))), 'task', t.id, f.field, " +
        "CASE f.field WHEN 'created' THEN '1' WHEN 'sort_index' THEN t.sort_index " +
        "WHEN 'title' THEN t.title ELSE t.notes END, $2 " +
        "FROM tasks t, (SELECT 'created' AS field, 0 AS o UNION ALL SELECT 'sort_index', 1 " +
        "UNION ALL SELECT 'title', 2 UNION ALL SELECT 'notes', 3) f " +
        "WHERE t.id LIKE $1 || '%' ORDER BY t.id, f.o",
      values: [prefix, STAMP],
    },
  ]);
}

const median = (xs: number[]) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)]!;

/** Time spent waiting for each bridge command of device b, summed; requests that overlap each count in full. */
function timeCommands(device: Device): Map<string, { calls: number; ms: number }> {
  const times = new Map<string, { calls: number; ms: number }>();
  const transport = device.host.transport("main");
  device.bridge.setTransport({
    ...transport,
    invoke: async (cmd, args) => {
      const started = performance.now();
      try {
        return await transport.invoke(cmd, args);
      } finally {
        const entry = times.get(cmd) ?? { calls: 0, ms: 0 };
        entry.calls += 1;
        entry.ms += performance.now() - started;
        times.set(cmd, entry);
      }
    },
  });
  return times;
}

describe("sync of 10,000 changes between two devices", () => {
  it("push and pull", async () => {
    const push: number[] = [];
    const pull: number[] = [];
    const requests: number[] = [];
    const commands = timeCommands(b);
    for (let run = 0; run < RUNS; run += 1) {
      await seed(run);
      let started = performance.now();
      const pushed = await a.exchange.pushChanges();
      push.push(performance.now() - started);
      commands.clear();
      started = performance.now();
      const pulled = await b.exchange.pullChanges();
      pull.push(performance.now() - started);
      const split = [...commands].map(([cmd, t]) => `${cmd} ${t.calls}× ${t.ms.toFixed(0)} ms`).join(", ");
      started = performance.now();
      for (let i = 0; i < 20; i += 1) await b.exchange.fetchApiMe();
      requests.push(performance.now() - started);
      console.log(
        `run ${run + 1}: push ${push[run]!.toFixed(0)} ms (${pushed.accepted} accepted), ` +
          `pull ${pull[run]!.toFixed(0)} ms (${pulled.fetched} fetched, ${pulled.created} created, ${pulled.applied} applied; ${split}); ` +
          `anchor, 20 × GET /api/me ${requests[run]!.toFixed(0)} ms`,
      );
    }
    console.log(
      `median: push ${median(push).toFixed(0)} ms, pull ${median(pull).toFixed(0)} ms, ` +
        `anchor 20 × GET /api/me ${median(requests).toFixed(0)} ms`,
    );
  }, 600_000);
});
