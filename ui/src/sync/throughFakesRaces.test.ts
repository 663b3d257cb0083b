// Against the loopback fakes: the places where two devices of one user went
// apart or stopped hearing each other. A pull that could not reach a
// creation's fields, a deletion for good that met the push of the same row's
// creation, a move into a project deleted elsewhere at the same time, a row
// deleted for good and made again under its fixed id, one occurrence of a
// repeating task completed on both devices. Every scenario ends with both
// devices holding the same rows.

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { Transport } from "../bridge";
import { type Device, startDevice, startTestFakes, type StartedFakes, syncedState } from "./testing/devices";

// Every request crosses the bridge host, libcurl and the fakes' TLS server.
vi.setConfig({ testTimeout: 60_000 });

let fakes: StartedFakes;
let a: Device;
let b: Device;

beforeAll(async () => {
  fakes = await startTestFakes();
  a = await startDevice(fakes.fakes, "a");
  b = await startDevice(fakes.fakes, "b");
  await a.settings.setSetting("sync.device_id", "enhet-a");
  await b.settings.setSetting("sync.device_id", "enhet-b");
  // The data here belong to the signed-in account, as the start-up sync records it.
  for (const device of [a, b]) await device.settings.storeAccount(fakes.fakes.state.user.id, "Test Testsson");
}, 60_000);

afterAll(async () => {
  await a?.close();
  await b?.close();
  await fakes?.close();
});

afterEach(() => {
  for (const device of [a, b]) device.bridge.setTransport(device.host.transport("main"));
  (fakes.fakes.state.scripts as Map<string, unknown>).clear();
});

async function sync(device: Device) {
  const report = await device.exchange.syncBackend();
  expect(report.errors).toEqual([]);
  return report;
}

/** Both push what they have (captures fetched by a's first sync included), then both pull everything. */
async function converge(): Promise<void> {
  await sync(a);
  await sync(b);
  await sync(a);
  await sync(b);
  expect(await syncedState(a)).toEqual(await syncedState(b));
  expect(await a.changeLog.countQueue()).toBe(0);
  expect(await b.changeLog.countQueue()).toBe(0);
}

async function newTask(device: Device, title: string): Promise<string> {
  const id = await device.tasks.createTask("inbox");
  await device.tasks.setTaskTitle(id, title);
  return id;
}

const taskRow = async (device: Device, id: string) =>
  (await device.rows<Record<string, unknown>>("SELECT * FROM tasks WHERE id = $1", [id]))[0];

/**
 * Lets `around` stand between the device's page and one bridge command; the
 * rest goes straight through. Undone after each test.
 */
function intercept(
  device: Device,
  command: string,
  around: (send: () => Promise<unknown>) => Promise<unknown>,
): void {
  const transport = device.host.transport("main");
  const played: Transport = {
    ...transport,
    invoke: (cmd, args) => {
      const send = () => transport.invoke(cmd, args);
      return cmd === command ? around(send) : send();
    },
  };
  device.bridge.setTransport(played);
}

/** A gate the test opens: `reached` settles when something waits at it. */
function gate() {
  let open!: () => void;
  let arrived!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  const reached = new Promise<void>((resolve) => (arrived = resolve));
  return {
    open,
    reached,
    async pass() {
      arrived();
      await opened;
    },
  };
}

describe("a pull that cannot use a page", () => {
  const FILLER = 1_400;
  const STAMP = "2030-03-01T10:00:00Z";
  const numbers = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $1) ";

  /** Queues 1,400 new tasks on `device` as its own change records, four each (5,600 in all). */
  async function queueFiller(device: Device, prefix: string): Promise<void> {
    const db = await device.db.getDatabase();
    await db.batch([
      {
        query:
          numbers +
          "INSERT INTO tasks (id, title, sort_index, created_at, updated_at) " +
          "SELECT $2 || printf('%05d', i), printf('Fyllnad %d', i), printf('b%05d', i), $3, $3 FROM n",
        values: [FILLER, prefix, STAMP],
      },
      {
        query:
          "INSERT INTO change_queue (change_id, entity_type, entity_id, field, value, occurred_at) " +
          "SELECT lower(hex(randomblob(16))), 'task', t.id, f.field, " +
          "CASE f.field WHEN 'created' THEN '1' WHEN 'sort_index' THEN t.sort_index " +
          "WHEN 'title' THEN t.title ELSE 'anytime' END, $2 " +
          "FROM tasks t, (SELECT 'created' AS field, 0 AS o UNION ALL SELECT 'sort_index', 1 " +
          "UNION ALL SELECT 'title', 2 UNION ALL SELECT 'when_type', 3) f " +
          "WHERE t.id LIKE $1 || '%' ORDER BY t.id, f.o",
        values: [prefix, STAMP],
      },
    ]);
    await db.execute("UPDATE tasks SET when_type = 'anytime' WHERE id LIKE $1 || '%'", [prefix]);
  }

  // A row made while nothing could be sent, 5,600 changes queued behind it,
  // then the one field its creation needs written again: in the log the
  // creation stands more than eleven pages before that field.
  it.each([
    [
      "a task dragged to another place",
      async () => {
        const id = await newTask(a, "dras sist");
        await queueFiller(a, "drag-");
        await a.moves.moveTask(id, { above: null, below: null });
        return { table: "tasks", id, column: "sort_index" };
      },
    ],
    [
      "a project given its name",
      async () => {
        const id = await a.structure.createProject(null, "");
        await queueFiller(a, "namn-");
        await a.structure.renameProject(id, "Namnges sist");
        return { table: "projects", id, column: "name" };
      },
    ],
  ])("%s reaches the other device, and the pull moves the cursor to the end", async (_, make) => {
    await converge();
    const { table, id, column } = await make();
    await sync(a);
    const report = await sync(b);
    expect(report.pull?.cursor).toBe(fakes.fakes.backendLog().length);
    expect(Number(await b.settings.getSetting("sync.cursor"))).toBe(fakes.fakes.backendLog().length);
    const [mine] = await a.rows<Record<string, unknown>>(`SELECT ${column} FROM ${table} WHERE id = $1`, [id]);
    const [theirs] = await b.rows<Record<string, unknown>>(`SELECT ${column} FROM ${table} WHERE id = $1`, [id]);
    expect(theirs).toEqual(mine);
    await converge();
  });

  it("a pass whose rows do not move the cursor fails with a text the sync status shows", async () => {
    await converge();
    const since = Number(await a.settings.getSetting("sync.cursor"));
    const earlier = fakes.fakes.backendLog().at(-1)!;
    fakes.fakes.script("GET backend.vimra.example/api/changes", [
      { status: 200, body: { changes: [{ ...earlier, version: since }], has_more: false } },
    ]);
    const lastSuccess = await a.settings.getSetting(a.orchestration.LAST_SUCCESS_SETTING);
    await a.orchestration.syncNow(() => {});
    a.orchestration.syncEngine.cancelPush();
    expect(a.orchestration.syncEngine.status.fel).toBe(a.exchange.stalledPullText(since));
    expect(await a.settings.getSetting(a.orchestration.LAST_SUCCESS_SETTING)).toBe(lastSuccess);
    expect(Number(await a.settings.getSetting("sync.cursor"))).toBe(since);
  });
});

describe("a deletion for good and the push of the same row's creation", () => {
  it.each([
    ["while the push checks the account", "auth_status"],
    ["while the batch is on its way", "api_post"],
    ["after the batch's answer was lost", "api_post"],
  ])("a task deleted %s is deleted on the other device too", async (when, command) => {
    await converge();
    const id = await newTask(a, "kortlivad");
    if (when.includes("lost")) {
      // The service stores the batch; its answer never comes back.
      intercept(a, command, async (send) => {
        await send();
        throw new Error("Backend svarade 504 Gateway Timeout på /api/changes: ");
      });
      await expect(a.exchange.pushChanges()).rejects.toThrow("504");
      await a.purge.purgeTask(id);
    } else {
      const held = gate();
      intercept(a, command, async (send) => {
        await held.pass();
        return send();
      });
      const pushing = a.exchange.pushChanges();
      await held.reached;
      await a.purge.purgeTask(id);
      held.open();
      await pushing;
    }
    a.bridge.setTransport(a.host.transport("main"));
    await converge();
    expect(await taskRow(b, id)).toBeUndefined();
    const logged = fakes.fakes.backendLog().filter((row) => row.entity_id === id).map((row) => row.field);
    if (logged.includes("created")) expect(logged.at(-1)).toBe("purged");
  });
});

describe("a move into a project that the other device deletes for good", () => {
  it.each([["the moving device"], ["the deleting device"]])(
    "ends without project on both devices when %s sends first",
    async (first) => {
      const old = await a.structure.createProject(null, "Gammalt");
      const doomed = await a.structure.createProject(null, "Raderas");
      const section = await a.structure.createHeading(doomed, "Del");
      const id = await newTask(a, "flyttas");
      await a.tasks.setTaskProject(id, old);
      await converge();
      await a.tasks.setTaskProject(id, doomed, section);
      await b.structure.trashProject(doomed);
      await b.trash.emptyTrash();
      const [one, other] = first === "the moving device" ? [a, b] : [b, a];
      await sync(one);
      await sync(other);
      await converge();
      for (const device of [a, b]) {
        expect(await taskRow(device, id)).toMatchObject({ project_id: null, heading_id: null });
      }
    },
  );
});

describe("a row deleted for good and made again under its fixed id", () => {
  const TASK = "f0000000-0000-4000-8000-00000000c0de";
  const capture = (id: string, title: string) =>
    fakes.fakes.addCapture({ id, task_id: TASK, title, notes: null, source_type: null, source_url: null, source_label: null });

  it.each([
    ["made again is there on both devices", false],
    ["made again and deleted again before a push is gone on both devices", true],
  ])("a capture offered again after its task was deleted for good: %s", async (_, deleteAgain) => {
    await converge();
    capture(`först-${deleteAgain}`, "Fångad");
    await converge();
    expect(await taskRow(b, TASK)).toBeDefined();
    // Deleted for good, and offered again before this device sent anything.
    await a.purge.purgeTask(TASK);
    capture(`igen-${deleteAgain}`, "Fångad igen");
    expect((await a.exchange.pullCaptures()).skapade).toBe(1);
    if (deleteAgain) await a.purge.purgeTask(TASK);
    await converge();
    if (deleteAgain) {
      expect(await taskRow(a, TASK)).toBeUndefined();
      expect(await taskRow(b, TASK)).toBeUndefined();
    } else {
      expect(await taskRow(b, TASK)).toMatchObject({ title: "Fångad igen" });
    }
    await a.purge.purgeTask(TASK);
    await converge();
  });
});

describe("one occurrence of a repeating task completed on both devices", () => {
  it("leaves one completed copy per completion, the same two on both devices, and one next date", async () => {
    const id = await newTask(a, "Vattna");
    await a.tasks.setTaskRepeat(id, { range: { type: "noEnd" }, pattern: { interval: 1, type: "daily" } });
    await converge();
    await a.tasks.setTaskCompleted(id, true);
    await b.tasks.setTaskCompleted(id, true);
    await converge();
    const copies = (device: Device) =>
      device.rows("SELECT id, title, completed_at FROM tasks WHERE repeat_parent_id = $1 ORDER BY id", [id]);
    expect(await copies(a)).toHaveLength(2);
    expect(await copies(b)).toEqual(await copies(a));
    expect((await taskRow(b, id))?.when_date).toBe((await taskRow(a, id))?.when_date);
  });
});
