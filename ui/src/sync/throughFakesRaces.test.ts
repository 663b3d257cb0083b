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
