// The database handle against the real native side (the bridge host with a
// real vimra.db): batches that keep all or nothing, the page's statements in
// the order it sent them, and what the page may not run.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { setTransport } from ".";
import { BatchError, Database } from "./database";
import { startBridgeHost, type BridgeHost } from "./host";

const LOG = "INSERT INTO app_log (at, level, area, message) VALUES ('2026-01-01T00:00:00Z', 'info', 'app', $1)";
const TASK = "INSERT INTO tasks (id, sort_index, created_at, updated_at) VALUES ($1, 'a0', 'x', 'x')";
const ITEM =
  "INSERT INTO checklist_items (id, task_id, sort_index, created_at, updated_at) VALUES ($1, $2, 'a0', 'x', 'x')";

let host: BridgeHost;
let db: Database;

beforeAll(async () => {
  host = await startBridgeHost();
  setTransport(host.transport("main"));
  db = await Database.load("sqlite:vimra.db");
});

afterAll(async () => {
  setTransport(null);
  await host?.close();
});

async function count(table: string): Promise<number> {
  const [row] = await db.select<{ n: number }>(`SELECT count(*) AS n FROM ${table}`);
  return row!.n;
}

describe("batch", () => {
  it("answers one result per statement, in order", async () => {
    await db.execute("DELETE FROM app_log");
    const results = await db.batch([
      { query: LOG, values: ["första"] },
      { query: LOG, values: ["andra"] },
      { query: "UPDATE app_log SET area = 'synk'" },
    ]);
    expect(results.map((r) => r.rowsAffected)).toEqual([1, 1, 2]);
    expect(results[1]!.lastInsertId).toBe(results[0]!.lastInsertId + 1);
    expect(await db.select("SELECT area, message FROM app_log ORDER BY seq")).toEqual([
      { area: "synk", message: "första" },
      { area: "synk", message: "andra" },
    ]);
  });

  it("keeps nothing when its third statement fails, and says which one failed", async () => {
    const failing = db.batch([
      { query: TASK, values: ["t1"] },
      { query: ITEM, values: ["c1", "t1"] },
      { query: ITEM, values: ["c2", "saknas"] },
      { query: TASK, values: ["t2"] },
    ]);
    const error = await failing.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(BatchError);
    expect(error).toMatchObject({
      index: 2,
      cause: "FOREIGN KEY constraint failed",
      message: "databasfrågan misslyckades i sats 2: FOREIGN KEY constraint failed",
    });
    expect(await count("tasks")).toBe(0);
    expect(await count("checklist_items")).toBe(0);
  });

  it("answers an empty list with an empty list", async () => {
    await expect(db.batch([])).resolves.toEqual([]);
  });

  it("rejects with the native text when the failure is not one of its statements", async () => {
    const values = "inte en lista" as unknown as unknown[];
    await expect(db.batch([{ query: "SELECT 1", values }])).rejects.toBe(
      "ogiltigt anrop av sql:batch: argumentet statements[0].values ska vara en lista",
    );
  });

  it.each([
    ["databasfrågan misslyckades i sats 0: no such table: x", 0, "no such table: x"],
    ["databasfrågan misslyckades i sats 12: rad ett\nrad två", 12, "rad ett\nrad två"],
    ["databasfrågan misslyckades: no such table: x", null, null],
    ["databasen sqlite:vimra.db är inte laddad", null, null],
  ])("reads %j as a failed statement %s", (text, index, cause) => {
    const error = BatchError.fromText(text);
    expect(error && { index: error.index, cause: error.cause, message: error.message }).toEqual(
      index === null ? null : { index, cause, message: text },
    );
  });
});

describe("the page's statements", () => {
  it("start in the order sent: a select right after an unawaited insert sees it", async () => {
    await db.execute("DELETE FROM app_log");
    for (let i = 1; i <= 60; i++) {
      const written = db.execute(LOG, [`rad ${i}`]);
      expect(await count("app_log")).toBe(i);
      await written;
    }
  });

  it("cannot open a transaction of their own, and a refused BEGIN locks nothing", async () => {
    await expect(db.execute("BEGIN IMMEDIATE")).rejects.toBe(
      "databasfrågan misslyckades: transaktioner styrs av databastjänsten " +
        "(BEGIN, COMMIT, ROLLBACK, SAVEPOINT och RELEASE är inte tillåtna)",
    );
    await expect(db.execute("PRAGMA foreign_keys = OFF")).rejects.toBe(
      "databasfrågan misslyckades: PRAGMA får bara läsas",
    );
    // The other window writes at once, and foreign keys still hold.
    const panel = host.transport("quickentry");
    await expect(panel.invoke("sql:execute", { db: "sqlite:vimra.db", query: LOG, values: ["panelen"] })).resolves
      .toMatchObject({ rowsAffected: 1 });
    await expect(db.execute(ITEM, ["c3", "saknas"])).rejects.toBe(
      "databasfrågan misslyckades: FOREIGN KEY constraint failed",
    );
  });
});
