// A whole rebuild against the loopback fakes: a device signed in through the
// fake identity platform sends its queue to the fake backend service as the
// rebuild's first step, the rebuild empties the database, and the following
// pull from cursor 0 brings every row back under a new device id.

import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { type Device, startDevice, startTestFakes, type StartedFakes } from "../sync/testing/devices";

vi.setConfig({ testTimeout: 60_000 });

let fakes: StartedFakes;
let device: Device;

beforeAll(async () => {
  fakes = await startTestFakes();
  device = await startDevice(fakes.fakes, "ombygge");
}, 60_000);

afterAll(async () => {
  await device?.close();
  await fakes?.close();
});

it("sends what is queued, empties the database, and the pull fills it again", async () => {
  for (const method of ["debug", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  // Loaded after the device's page, so that it shares the device's modules.
  const { rebuildUnderLock } = await import("./diagnostics");
  const id = await device.tasks.createTask("inbox");
  await device.tasks.setTaskTitle(id, "Finns kvar efteråt");
  const oldDevice = await device.changeLog.getDeviceId();
  expect((await device.rows("SELECT * FROM change_queue")).length).toBeGreaterThan(0);

  await rebuildUnderLock();
  expect(await device.rows("SELECT id FROM tasks")).toEqual([]);
  expect(await device.rows("SELECT * FROM change_queue")).toEqual([]);
  expect(fakes.fakes.backendLog().some((c) => c.entity_id === id && c.field === "title")).toBe(true);

  const report = await device.exchange.syncBackend();
  expect(report.errors).toEqual([]);
  expect(await device.rows("SELECT title FROM tasks WHERE id = $1", [id])).toEqual([{ title: "Finns kvar efteråt" }]);
  const newDevice = await device.changeLog.getDeviceId();
  expect(newDevice).not.toBe(oldDevice);
});

it("with another account signed in: its queue is neither sent nor lost, and after a rebuild the new account takes over", async () => {
  for (const method of ["debug", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  const { rebuildUnderLock } = await import("./diagnostics");
  const formerAccount = "00000000-0000-0000-0000-0000000000b2";
  await device.settings.setSetting("konto.oid", formerAccount);
  const kept = await device.tasks.createTask("inbox");
  await device.tasks.setTaskTitle(kept, "Det förra kontots");
  const logged = fakes.fakes.backendLog().length;

  await expect(rebuildUnderLock()).rejects.toThrow(device.exchange.OTHER_ACCOUNT_QUEUE_TEXT);
  await device.orchestration.startupSync(() => {});
  device.orchestration.syncEngine.cancelPush();
  expect(device.orchestration.syncEngine.status.annatKonto).toBe(true);
  expect(fakes.fakes.backendLog().length).toBe(logged);
  expect(await device.rows("SELECT title FROM tasks WHERE id = $1", [kept])).toEqual([{ title: "Det förra kontots" }]);

  // The former account's changes gone (sent by it, say), the rebuild runs and the account here changes.
  await (await device.db.getDatabase()).execute("DELETE FROM change_queue");
  await rebuildUnderLock();
  await device.orchestration.startupSync(() => {});
  device.orchestration.syncEngine.cancelPush();
  // (The fake To Do has no flagged-mail list: nothing to bring in, and no error.)
  expect(device.orchestration.syncEngine.status).toMatchObject({ annatKonto: false, fel: null });
  expect((await device.settings.loadAccount())?.oid).toBe(fakes.fakes.state.user.id);
  expect(await device.rows("SELECT title FROM tasks WHERE title = 'Finns kvar efteråt'")).toHaveLength(1);
  expect(await device.rows("SELECT id FROM tasks WHERE id = $1", [kept])).toEqual([]);
});
