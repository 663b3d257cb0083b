// A store write lands whole or not at all: the bridge host is killed (as
// kill -9 or a crash would) in the middle of a stream of task edits, again and
// again on one database file, and after every kill each task's stored title
// must still have its queued change record with the same value.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it, vi } from "vitest";
import { startBridgeHost, type BridgeHost } from "../bridge/host";

const ROUNDS = 100;
const TASKS = 5;

const root = mkdtempSync(join(tmpdir(), "vimra-avbrott-"));
afterAll(() => {
  rmSync(root, { recursive: true, force: true });
});

/** A fresh page on a fresh host over the same folders: its own modules and database handle. */
async function freshPage(): Promise<{ host: BridgeHost; tasks: typeof import("./tasks"); db: typeof import("./db") }> {
  const host = await startBridgeHost({ root });
  vi.resetModules();
  (await import("../bridge")).setTransport(host.transport("main"));
  const [tasks, db] = await Promise.all([import("./tasks"), import("./db")]);
  return { host, tasks, db };
}

describe("a write killed halfway", () => {
  it(`leaves every stored title with its queued record, over ${ROUNDS} kills`, async () => {
    let ids: string[] = [];
    let edits = 0;
    for (let round = 0; round <= ROUNDS; round++) {
      const { host, tasks, db } = await freshPage();
      const [check] = await db.select<{ integrity_check: string }>("PRAGMA integrity_check");
      expect(check?.integrity_check).toBe("ok");
      if (round === 0) {
        for (let i = 0; i < TASKS; i++) ids.push(await tasks.createTask("anytime"));
      } else {
        const lost = await db.select<{ id: string; title: string; value: string | null }>(
          "SELECT t.id, t.title, q.value FROM tasks t LEFT JOIN change_queue q " +
            "ON q.entity_type = 'task' AND q.entity_id = t.id AND q.field = 'title' " +
            "WHERE q.value IS NOT t.title AND t.title <> ''",
        );
        expect(lost, `runda ${round}`).toEqual([]);
        ids = (await db.select<{ id: string }>("SELECT id FROM tasks ORDER BY id")).map((row) => row.id);
        expect(ids).toHaveLength(TASKS);
      }
      if (round === ROUNDS) {
        await host.close();
        break;
      }
      // The page's first write loads what it keeps (device id, table shapes):
      // let it land, so the kill below falls among plain edits.
      await tasks.setTaskTitle(ids[0]!, `runda ${round}`);
      // Edits one after the other, as fast as they go, until the host dies.
      const editing = (async () => {
        for (let n = 0; ; n++) {
          await tasks.setTaskTitle(ids[n % TASKS]!, `runda ${round} ändring ${n}`);
          edits += 1;
        }
      })().catch(() => undefined);
      await new Promise((resolve) => setTimeout(resolve, 5 + Math.random() * 40));
      await host.kill();
      await editing;
    }
    // Every kill falls on a write in flight (the loop always has one going);
    // the count only shows that the edits really ran between the kills.
    expect(edits).toBeGreaterThan(ROUNDS / 2);
  }, 120_000);
});
