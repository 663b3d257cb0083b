// The sync status line as the user reads it, with the real engine over the
// bridge host, libcurl and the loopback fakes: a failure's short cause comes
// from the failure, never from words in a name; an answer of the wrong shape
// is a failure, never "nothing to do"; and after a restart the line tells
// when the last success was until the first pass ends, then how it ended.

import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { type Device, startDevice, startTestFakes, type StartedFakes } from "../../sync/testing/devices";
import { syncStatusLine } from "./syncStatusLine";

vi.setConfig({ testTimeout: 60_000 });

const FSI = "\u2068";
const PDI = "\u2069";
const TENANT = "tenant-t";

let fakes: StartedFakes | null = null;
let d: Device;

beforeAll(async () => {
  fakes = await startTestFakes();
  d = await startDevice(fakes.fakes, "status");
  await d.settings.setSetting("sync.device_id", "enhet-s");
  await d.settings.storeAccount(fakes.fakes.state.user.id, "Test Testsson");
}, 60_000);

afterAll(async () => {
  await d?.close();
  await fakes?.close();
});

const engine = () => d.orchestration.syncEngine;
const line = () => syncStatusLine(engine().status, 0);

/** A sweep of the device, the outgoing pass it arms left out. */
async function sweep(): Promise<void> {
  await d.orchestration.syncNow(() => {});
  engine().cancelPush();
}

describe("the cause of a failure", () => {
  it("a Planner task whose title holds a cause's words, and whose push gets a 500, reads the 500 with its title whole", async () => {
    const title = "Varför når inte mejlen fram";
    const planner = fakes!.fakes.planner;
    planner.addPlan({ id: "plan-s", title: "Support", groupId: "0000aaaa-0000-0000-0000-000000000002" });
    planner.addTask({ id: "PT-s", title: "Start", assignees: [fakes!.fakes.state.user.id] });
    await d.planner.pullPlanner(TENANT);
    const [task] = await d.rows<{ id: string }>("SELECT id FROM tasks WHERE planner_task_id = 'PT-s'");
    await d.tasks.setTaskTitle(task!.id, title);
    fakes!.fakes.script("PATCH graph.microsoft.com/v1.0/planner/tasks/PT-s", [{ status: 500, body: "<html>Fel</html>" }]);
    await d.orchestration.startupSync(() => {});
    engine().cancelPush();
    expect(engine().status.fel).toBe(`${FSI}${title}${PDI}: tjänsten svarade med ett fel (500)`);
    expect(line()).toBe(`${FSI}${FSI}${title}${PDI}: tjänsten svarade med ett fel (500)${PDI}`);
    // The log keeps the whole text.
    const logged = await d.rows<{ data: string }>("SELECT data FROM app_log WHERE message = 'Synkfelet i sin helhet'");
    expect(logged.some((row) => row.data.includes(`${title}: Graph svarade 500`))).toBe(true);
    // The task goes out with the following pass; a clean sweep clears the status.
    await sweep();
    expect(engine().status.fel).toBeNull();
    expect(line()).toBe("Synkad nyss");
  });

  it.each([
    ["a page of changes whose list is a text", "GET backend.vimra.example/api/changes", { changes: "nej", has_more: false }],
    ["no page of changes at all", "GET backend.vimra.example/api/changes", null],
    ["a change of the wrong shape", "GET backend.vimra.example/api/changes", { changes: [{ version: 1 }], has_more: false }],
    ["captures that are no list", "GET backend.vimra.example/api/captures", { captures: {} }],
  ])("%s from the backend service fails the sweep in Swedish and keeps the last success", async (_, route, body) => {
    const before = engine().status.senaste;
    const cursor = await d.settings.getSetting("sync.cursor");
    fakes!.fakes.script(route, [body === null ? { status: 200, body: "" } : { status: 200, body }]);
    await sweep();
    expect(engine().status).toMatchObject({ fel: "Synken gick inte fram: tjänsten gav ett svar som inte gick att läsa", senaste: before });
    expect(await d.settings.getSetting("sync.cursor")).toBe(cursor);
    await sweep();
    expect(line()).toBe("Synkad nyss");
  });
});

describe("after a restart", () => {
  it("the line tells when the last success was until the first pass ends, then that pass's failure", async () => {
    const hoursAgo = new Date(Date.now() - 3 * 3_600_000).toISOString().replace(/\.\d{3}Z$/, "Z");
    await d.settings.setSetting("sync.senast-lyckad", hoursAgo);
    // The restarted page: its own engine over the same program.
    vi.resetModules();
    const bridge = await import("../../bridge");
    bridge.setTransport(d.host.transport("main"));
    const page = await import("../../sync/orchestration");
    const seen: { senaste: string | null; fel: string | null }[] = [];
    page.subscribeSyncStatus(({ senaste, fel }) => seen.push({ senaste, fel }));
    await vi.waitFor(() => expect(page.syncEngine.status.senaste).toBe(hoursAgo));
    expect(syncStatusLine(page.syncEngine.status, 0)).toBe("Synkad 3 timmar sedan");

    // Every request fails from now on: nothing answers.
    const gone = fakes!;
    fakes = null;
    await gone.close();
    await page.startupSync(() => {});
    const failed = { kör: false, senaste: hoursAgo, fel: "Synken gick inte fram: ingen nätverksanslutning" };
    expect(page.syncEngine.status).toMatchObject(failed);
    // The outgoing pass it armed finds nothing to send: that tells nothing, and the failure stays.
    await new Promise((resolve) => setTimeout(resolve, page.SYNC_DEBOUNCE_MS + 1_000));
    await vi.waitFor(() => expect(page.syncEngine.locked).toBe(false));
    expect(page.syncEngine.status).toMatchObject(failed);
    expect(syncStatusLine(page.syncEngine.status, 0)).toBe(`${FSI}Synken gick inte fram: ingen nätverksanslutning${PDI}`);
    // At no point did the line claim a success that was not one.
    expect(seen.every((status) => status.senaste === null || status.senaste === hoursAgo)).toBe(true);
    expect(await d.settings.getSetting("sync.senast-lyckad")).toBe(hoursAgo);
    bridge.setTransport(null);
  });
});
