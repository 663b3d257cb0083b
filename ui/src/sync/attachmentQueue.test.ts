// The attachment cloud pass against the loopback fakes: a device signed in
// through the fake identity platform, its files going through the native
// upload and download commands into the fake Graph's stateful drive (the
// user's app folder and the groups' libraries), Planner's tasks, plans and
// details answered by scripts.

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { type Device, startDevice, startTestFakes, type StartedFakes } from "./testing/devices";

vi.setConfig({ testTimeout: 60_000 });

let started: StartedFakes;
let device: Device;

const GROUP = "11111111-2222-3333-4444-555555555555";
const OTHER_GROUP = "aaaaaaaa-2222-3333-4444-555555555555";
const APP_ROOT = "/me/drive/special/approot";
const groupRoot = (group: string) => `/groups/${group}/drive/root`;

beforeAll(async () => {
  started = await startTestFakes();
  device = await startDevice(started.fakes, "bilagor");
  await device.settings.setSetting("sync.device_id", "enhet-bilagor");
}, 60_000);

afterAll(async () => {
  await device?.close();
  await started?.close();
});

const TABLES = ["attachments", "comments", "tasks", "projects", "change_queue", "field_clock", "cloud_deletions", "planner_reference_removals"];

beforeEach(async () => {
  const db = await device.db.getDatabase();
  for (const table of TABLES) await db.execute(`DELETE FROM ${table}`);
  started.fakes.drive.reset();
  (started.fakes.state.scripts as Map<string, unknown>).clear();
  (started.fakes.state.requests as unknown[]).length = 0;
});

const STAMP = "2026-05-01T08:00:00Z";

async function exec(query: string, values: unknown[] = []): Promise<void> {
  await (await device.db.getDatabase()).execute(query, values);
}

async function task(id: string, plannerTaskId: string | null = null): Promise<void> {
  await exec(
    "INSERT INTO tasks (id, title, sort_index, planner_task_id, created_at, updated_at) VALUES ($1, $1, 'a0', $2, $3, $3)",
    [id, plannerTaskId, STAMP],
  );
}

async function attach(owner: "task" | "project" | "comment", ownerId: string, name: string, content: string): Promise<string> {
  const file = Object.assign(new Blob([content]), { name });
  return device.attachments.attachFileData(owner, ownerId, file);
}

interface Row {
  id: string;
  filename: string;
  storage: string | null;
  drive_id: string | null;
  item_id: string | null;
  web_url: string | null;
  cache_state: string;
  cache_path: string | null;
  deleted_at: string | null;
}

const row = async (id: string) => (await device.rows<Row>("SELECT * FROM attachments WHERE id = $1", [id]))[0]!;

type Container = { url: string; containerId: string } | undefined;
const groupPlan = (group: string): Container => ({ url: `https://graph.microsoft.com/v1.0/groups/${group}`, containerId: group });

/** Planner answers for one task in one plan: the task, its plan and its details (without links). */
function plannerTask(plannerTaskId: string, planId: string, container: Container, details: { failPatch?: number } = {}) {
  const many = (answer: unknown) => Array.from({ length: 30 }, () => answer);
  const graph = "graph.microsoft.com/v1.0";
  started.fakes.script(`GET ${graph}/planner/tasks/${plannerTaskId}`, many({ body: { id: plannerTaskId, planId } }));
  started.fakes.script(`GET ${graph}/planner/plans/${planId}`, many({ body: { id: planId, title: "Plan", container } }));
  started.fakes.script(
    `GET ${graph}/planner/tasks/${plannerTaskId}/details`,
    many({ body: { "@odata.etag": 'W/"detaljer-1"', references: {} } }),
  );
  started.fakes.script(
    `PATCH ${graph}/planner/tasks/${plannerTaskId}/details`,
    details.failPatch
      ? [{ status: details.failPatch, body: { error: { code: "x", message: "trasigt" } } }]
      : many({ status: 204 }),
  );
}

interface Recorded {
  method: string;
  host: string;
  path: string;
  body: string | null;
  headers: Record<string, string>;
}
const requests = (method: string, fragment: string) =>
  (started.fakes.state.requests as Recorded[]).filter((r) => r.method === method && r.path.includes(fragment));

const pass = () => device.attachmentQueue.runAttachmentQueue();

describe("uploads", () => {
  it("a file on a group plan's task lands in the group library's Vimra folder and becomes a Planner link", async () => {
    await task("T", "PT1");
    plannerTask("PT1", "PLAN1", groupPlan(GROUP));
    const id = await attach("task", "T", "offert.pdf", "%PDF offert");
    expect(await pass()).toEqual({ uploaded: 1, markedRemote: 0, deleted: 0, errors: [] });

    const files = started.fakes.drive.filesIn(groupRoot(GROUP), ["Vimra"])!;
    expect(files.map((f) => [f.name, f.content])).toEqual([[`offert-${id.replace(/-/g, "").slice(0, 8)}.pdf`, "%PDF offert"]]);
    const stored = await row(id);
    expect(stored).toMatchObject({
      storage: "sharepoint",
      drive_id: started.fakes.drive.driveIdOf(groupRoot(GROUP)),
      item_id: files[0]!.id,
      web_url: files[0]!.webUrl,
      cache_state: "synced",
    });
    const [patch] = requests("PATCH", "/planner/tasks/PT1/details");
    expect(patch!.headers["if-match"]).toBe('W/"detaljer-1"');
    const key = files[0]!.webUrl.replace(/[%.:@#]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
    expect(JSON.parse(patch!.body!)).toEqual({
      references: {
        [key]: { "@odata.type": "#microsoft.graph.plannerExternalReference", previewPriority: " !", alias: "offert.pdf", type: "Other" },
      },
    });
    // The location travels to the other devices.
    const logged = await device.rows<{ field: string; value: string }>(
      "SELECT field, value FROM change_queue WHERE entity_id = $1 AND field IN ('storage', 'drive_id', 'item_id', 'web_url') ORDER BY field",
      [id],
    );
    expect(logged).toEqual([
      { field: "drive_id", value: stored.drive_id },
      { field: "item_id", value: stored.item_id },
      { field: "storage", value: "sharepoint" },
      { field: "web_url", value: stored.web_url },
    ]);
  });

  it.each([
    ["a project's file", async () => exec("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('P', 'P', 'a0', $1, $1)", [STAMP]), "project", "P"],
    ["a file of a task without Planner", () => task("T"), "task", "T"],
    ["a file of a task in a personal plan", async () => {
      await task("T", "PT2");
      plannerTask("PT2", "PLAN2", { url: "https://graph.microsoft.com/v1.0/users/abc", containerId: "abc" });
    }, "task", "T"],
    ["a file of a task in a roster plan", async () => {
      await task("T", "PT3");
      plannerTask("PT3", "PLAN3", { url: "https://graph.microsoft.com/beta/planner/rosters/r1", containerId: "r1" });
    }, "task", "T"],
  ] as const)("%s goes to the app folder without a link", async (_, setup, owner, ownerId) => {
    await setup();
    const id = await attach(owner, ownerId, "privat.txt", "hemligt");
    expect(await pass()).toEqual({ uploaded: 1, markedRemote: 0, deleted: 0, errors: [] });
    expect(started.fakes.drive.filesIn(APP_ROOT)!.map((f) => f.content)).toEqual(["hemligt"]);
    expect(await row(id)).toMatchObject({ storage: "onedrive", cache_state: "synced", drive_id: "b!me-drive" });
    expect(requests("PATCH", "/details")).toEqual([]);
  });

  it("a file of a comment on a group plan's task goes to the library, links the task and marks the posted comment", async () => {
    await task("T", "PT1");
    plannerTask("PT1", "PLAN1", groupPlan(GROUP));
    await exec(
      "INSERT INTO comments (id, task_id, body, written_at, planner_post_id, created_at, updated_at) VALUES ('K', 'T', 'se bilaga', $1, 'M1', $1, $1)",
      [STAMP],
    );
    await exec(
      "INSERT INTO comments (id, task_id, body, written_at, created_at, updated_at) VALUES ('Kny', 'T', 'ej skickad', $1, $1, $1)",
      [STAMP],
    );
    await attach("comment", "K", "bild.png", "png-data");
    await attach("comment", "Kny", "annan.png", "annan-data");
    expect((await pass()).uploaded).toBe(2);
    expect(started.fakes.drive.filesIn(groupRoot(GROUP), ["Vimra"])).toHaveLength(2);
    expect(requests("PATCH", "/planner/tasks/PT1/details")).toHaveLength(2);
    expect(await device.rows("SELECT id, planner_dirty, updated_at FROM comments ORDER BY id")).toEqual([
      { id: "K", planner_dirty: 1, updated_at: STAMP },
      { id: "Kny", planner_dirty: 0, updated_at: STAMP },
    ]);
  });

  it("plan, group, folder: each looked up once per pass for files of one task", async () => {
    await task("T", "PT1");
    plannerTask("PT1", "PLAN1", groupPlan(GROUP));
    for (const n of [1, 2, 3]) await attach("task", "T", `fil${n}.txt`, `innehåll ${n}`);
    expect((await pass()).uploaded).toBe(3);
    expect(requests("GET", "/planner/tasks/PT1").filter((r) => !r.path.endsWith("/details"))).toHaveLength(1);
    expect(requests("GET", "/planner/plans/PLAN1")).toHaveLength(1);
    expect(requests("GET", `/groups/${GROUP}/drive/root:/Vimra`)).toHaveLength(1);
    expect(requests("POST", `/groups/${GROUP}/drive/root/children`)).toHaveLength(1);
  });

  it("a folder another client made between the look-up and the creation is fine", async () => {
    await task("T", "PT1");
    plannerTask("PT1", "PLAN1", groupPlan(GROUP));
    started.fakes.script(`POST graph.microsoft.com/v1.0/groups/${GROUP}/drive/root/children`, [
      { status: 409, body: { error: { code: "nameAlreadyExists", message: "finns" } } },
    ]);
    started.fakes.drive.putFile(groupRoot(GROUP), ["Vimra"], "annans.txt", "x");
    // The look-up still says 404 once: the folder came into being in between.
    started.fakes.script(`GET graph.microsoft.com/v1.0/groups/${GROUP}/drive/root:/Vimra`, [
      { status: 404, body: { error: { code: "itemNotFound", message: "saknas" } } },
    ]);
    await attach("task", "T", "ny.txt", "ny");
    expect(await pass()).toMatchObject({ uploaded: 1, errors: [] });
    expect(started.fakes.drive.filesIn(groupRoot(GROUP), ["Vimra"])!.map((f) => f.content).sort()).toEqual(["ny", "x"]);
  });

  it("the same content on tasks of two plans of one group goes up once; to the app folder it goes up again", async () => {
    await task("A", "PTA");
    await task("B", "PTB");
    await task("C");
    plannerTask("PTA", "PLANA", groupPlan(GROUP));
    plannerTask("PTB", "PLANB", groupPlan(GROUP));
    const a = await attach("task", "A", "samma.txt", "samma innehåll");
    const b = await attach("task", "B", "samma.txt", "samma innehåll");
    const c = await attach("task", "C", "samma.txt", "samma innehåll");
    expect((await pass()).uploaded).toBe(3);
    expect(started.fakes.drive.filesIn(groupRoot(GROUP), ["Vimra"])).toHaveLength(1);
    expect(started.fakes.drive.filesIn(APP_ROOT)).toHaveLength(1);
    const [ra, rb, rc] = [await row(a), await row(b), await row(c)];
    expect(rb.item_id).toBe(ra.item_id);
    expect(rb.web_url).toBe(ra.web_url);
    expect(rc.item_id).not.toBe(ra.item_id);
    // Both tasks carry the link.
    expect(requests("PATCH", "/planner/tasks/PTB/details")).toHaveLength(1);
    // Removing one of the two keeps the shared file; removing the other queues it.
    await device.attachments.removeAttachment(a);
    expect(await device.rows("SELECT id FROM cloud_deletions")).toEqual([]);
    await device.attachments.removeAttachment(b);
    expect(await device.rows("SELECT item_id, planner_task_id FROM cloud_deletions")).toEqual([
      { item_id: ra.item_id, planner_task_id: "PTB" },
    ]);
  });

  it("the link fails after the upload: the location stays, and the following pass only adds the link", async () => {
    await task("T", "PT1");
    plannerTask("PT1", "PLAN1", groupPlan(GROUP), { failPatch: 403 });
    const id = await attach("task", "T", "rapport.docx", "ord");
    const first = await pass();
    expect(first.uploaded).toBe(0);
    expect(first.errors).toEqual([expect.stringMatching(/^rapport\.docx: Graph svarade 403/)]);
    const kept = await row(id);
    expect(kept).toMatchObject({ cache_state: "pending_upload", storage: "sharepoint" });
    expect(kept.item_id).not.toBeNull();

    started.fakes.script(`PATCH graph.microsoft.com/v1.0/planner/tasks/PT1/details`, [{ status: 204 }]);
    const puts = requests("PUT", "/Vimra/").length;
    expect(await pass()).toEqual({ uploaded: 1, markedRemote: 0, deleted: 0, errors: [] });
    expect(requests("PUT", "/Vimra/")).toHaveLength(puts);
    expect(await row(id)).toMatchObject({ cache_state: "synced", item_id: kept.item_id });
    const patches = requests("PATCH", "/planner/tasks/PT1/details");
    expect(JSON.parse(patches.at(-1)!.body!).references).toMatchObject({
      [Object.keys(JSON.parse(patches[0]!.body!).references)[0]!]: { alias: "rapport.docx", type: "Word" },
    });
  });

  it("a group id of the wrong form fails that row alone", async () => {
    await task("T", "PT1");
    await task("U");
    plannerTask("PT1", "PLAN1", { url: "https://graph.microsoft.com/v1.0/groups/inte-ett-id!", containerId: "inte-ett-id!" });
    await attach("task", "T", "a.txt", "a");
    await attach("task", "U", "b.txt", "b");
    const report = await pass();
    expect(report.uploaded).toBe(1);
    expect(report.errors).toEqual(["a.txt: Ser inte ut som ett grupp-id: inte-ett-id!"]);
  });

  it("a waiting file the store no longer has is marked as elsewhere, not as an error", async () => {
    await task("T");
    const id = await attach("task", "T", "borta.txt", "borta");
    await exec("UPDATE attachments SET cache_path = '/finns/inte/borta.txt' WHERE id = $1", [id]);
    expect(await pass()).toEqual({ uploaded: 0, markedRemote: 1, deleted: 0, errors: [] });
    expect((await row(id)).cache_state).toBe("not_downloaded");
  });

  it("twelve waiting files: the ten oldest go up, two wait for the following pass", async () => {
    await task("T");
    const ids: string[] = [];
    for (let n = 0; n < 12; n += 1) {
      const id = await attach("task", "T", `f${n}.txt`, `innehåll ${n}`);
      await exec("UPDATE attachments SET created_at = $1 WHERE id = $2", [`2026-05-01T08:00:${String(59 - n).padStart(2, "0")}Z`, id]);
      ids.push(id);
    }
    expect((await pass()).uploaded).toBe(10);
    const waiting = await device.rows<{ id: string }>("SELECT id FROM attachments WHERE cache_state = 'pending_upload' ORDER BY id");
    expect(waiting.map((r) => r.id).sort()).toEqual([ids[0], ids[1]].sort());
    expect((await pass()).uploaded).toBe(2);
  });

  it("a file above 4 MiB goes up through an upload session, whole", async () => {
    const dir = mkdtempSync(join(tmpdir(), "vimra-stor-"));
    try {
      const path = join(dir, "stor.bin");
      const content = "0123456789abcdef".repeat(5 * 65536 + 3);
      writeFileSync(path, content);
      await task("T");
      const id = await device.attachments.attachFilePath("task", "T", path);
      expect(await pass()).toMatchObject({ uploaded: 1, errors: [] });
      const [file] = started.fakes.drive.filesIn(APP_ROOT)!;
      expect(file!.content.length).toBe(content.length);
      expect(file!.content === content).toBe(true);
      expect(requests("POST", "createUploadSession")).toHaveLength(1);
      expect((await row(id)).item_id).toBe(file!.id);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("removals", () => {
  it("removing an uploaded file queues one deletion that the following pass carries out, link first", async () => {
    await task("T", "PT1");
    plannerTask("PT1", "PLAN1", groupPlan(GROUP));
    const id = await attach("task", "T", "bort.txt", "bort");
    await pass();
    const uploaded = await row(id);
    await device.attachments.removeAttachment(id);
    expect(await device.rows("SELECT drive_id, item_id, planner_task_id, web_url FROM cloud_deletions")).toEqual([
      { drive_id: uploaded.drive_id, item_id: uploaded.item_id, planner_task_id: "PT1", web_url: uploaded.web_url },
    ]);
    expect(await device.attachmentQueue.pendingReferenceUrls("PT1")).toEqual([uploaded.web_url]);
    // The details now hold the link, so the removal lifts it.
    const key = uploaded.web_url!.replace(/[%.:@#]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
    const scripts = started.fakes.state.scripts as Map<string, unknown[]>;
    scripts.delete("GET graph.microsoft.com/v1.0/planner/tasks/PT1/details");
    scripts.delete("PATCH graph.microsoft.com/v1.0/planner/tasks/PT1/details");
    started.fakes.script("GET graph.microsoft.com/v1.0/planner/tasks/PT1/details", [
      { body: { "@odata.etag": 'W/"detaljer-2"', references: { [key]: { alias: "bort.txt" } } } },
    ]);
    started.fakes.script("PATCH graph.microsoft.com/v1.0/planner/tasks/PT1/details", [{ status: 204 }]);
    (started.fakes.state.requests as unknown[]).length = 0;

    expect(await pass()).toEqual({ uploaded: 0, markedRemote: 0, deleted: 1, errors: [] });
    expect(started.fakes.drive.allFiles()).toEqual([]);
    expect(await device.rows("SELECT id FROM cloud_deletions")).toEqual([]);
    const order = (started.fakes.state.requests as Recorded[])
      .filter((r) => r.method === "PATCH" || r.method === "DELETE")
      .map((r) => r.method);
    expect(order).toEqual(["PATCH", "DELETE"]);
    expect(JSON.parse(requests("PATCH", "/details")[0]!.body!)).toEqual({ references: { [key]: null } });
  });

  it("removing a file that never went up queues nothing", async () => {
    await task("T", "PT1");
    const id = await attach("task", "T", "aldrig.txt", "aldrig");
    await device.attachments.removeAttachment(id);
    expect(await device.rows("SELECT id FROM cloud_deletions")).toEqual([]);
    expect(await pass()).toEqual({ uploaded: 0, markedRemote: 0, deleted: 0, errors: [] });
    expect(started.fakes.drive.allFiles()).toEqual([]);
  });

  it("a deletion of a file already gone counts as done; a failed one names the file bilagan and stays", async () => {
    const gone = { drive: "b!me-drive", item: "01GONE" };
    const put = started.fakes.drive.putFile(APP_ROOT, [], "kvar.txt", "kvar");
    await exec(
      "INSERT INTO cloud_deletions (id, drive_id, item_id, queued_at) VALUES ('d1', $1, $2, '2026-01-01T00:00:00Z'), ('d2', $3, $4, '2026-01-02T00:00:00Z')",
      [gone.drive, gone.item, put.driveId, put.itemId],
    );
    started.fakes.script(`DELETE graph.microsoft.com/v1.0/drives/${put.driveId}/items/${put.itemId}`, [
      { status: 403, body: { error: { code: "accessDenied", message: "nej" } } },
    ]);
    const report = await pass();
    expect(report.deleted).toBe(1);
    expect(report.errors).toEqual([expect.stringMatching(/^Kunde inte ta bort bilagan ur molnet: Graph svarade 403/)]);
    expect(await device.rows("SELECT id FROM cloud_deletions")).toEqual([{ id: "d2" }]);
    expect(await pass()).toMatchObject({ deleted: 1, errors: [] });
    expect(started.fakes.drive.allFiles()).toEqual([]);
  });

  it("a link removal is worked off even with nothing to upload; a failure keeps it for the following pass", async () => {
    await exec(
      "INSERT INTO planner_reference_removals (id, planner_task_id, url, filename, queued_at) VALUES ('r1', 'PT9', 'https://x.sharepoint.com/a.txt', 'a.txt', $1)",
      [STAMP],
    );
    started.fakes.script("GET graph.microsoft.com/v1.0/planner/tasks/PT9/details", [
      { status: 500, body: { error: { code: "x", message: "trasigt" } } },
      { status: 404, body: { error: { code: "x", message: "borta" } } },
    ]);
    expect(await device.attachmentQueue.pendingReferenceUrls("PT9")).toEqual(["https://x.sharepoint.com/a.txt"]);
    const first = await pass();
    expect(first.deleted).toBe(0);
    expect(first.errors).toEqual([expect.stringMatching(/^Kunde inte ta bort länken till a\.txt: Graph svarade 500/)]);
    // A task that is gone counts as done.
    expect(await pass()).toEqual({ uploaded: 0, markedRemote: 0, deleted: 1, errors: [] });
    expect(await device.attachmentQueue.pendingReferenceUrls("PT9")).toEqual([]);
  });
});

describe("removed while a pass runs", () => {
  it("a file removed after the pass read its list is not uploaded; one removed during its upload is queued for deletion", async () => {
    await task("T");
    const first = await attach("task", "T", "först.txt", "först");
    const second = await attach("task", "T", "sedan.txt", "sedan");
    await exec("UPDATE attachments SET created_at = '2026-01-01T00:00:00Z' WHERE id = $1", [first]);
    const firstName = encodeURIComponent(`först-${first.replace(/-/g, "").slice(0, 8)}.txt`);
    started.fakes.script(`PUT graph.microsoft.com/v1.0/me/drive/special/approot:/${firstName}:/content`, [
      { pass: true, delayMs: 1500 },
    ]);
    const running = pass();
    // Both removed while the first file is on its way up.
    await new Promise((resolve) => setTimeout(resolve, 500));
    await device.attachments.removeAttachment(first);
    await device.attachments.removeAttachment(second);
    const report = await running;
    expect(report).toEqual({ uploaded: 0, markedRemote: 0, deleted: 0, errors: [] });
    const files = started.fakes.drive.filesIn(APP_ROOT)!;
    expect(files.map((f) => f.content)).toEqual(["först"]);
    expect(await device.rows("SELECT item_id FROM cloud_deletions")).toEqual([{ item_id: files[0]!.id }]);
    expect((await pass()).deleted).toBe(1);
    expect(started.fakes.drive.allFiles()).toEqual([]);
  });

  it.each([
    { where: "the app folder", planner: false },
    { where: "a group library, the removed twin's link lifted off its Planner task", planner: true },
  ])("the file a waiting row takes over from its twin stays in $where when the twin is removed meanwhile", async ({ planner }) => {
    await task("A", planner ? "PTA" : null);
    await task("B", planner ? "PTB" : null);
    if (planner) {
      plannerTask("PTA", "PLANA", groupPlan(GROUP));
      plannerTask("PTB", "PLANB", groupPlan(GROUP));
    }
    const a = await attach("task", "A", "samma.txt", "samma innehåll");
    expect((await pass()).uploaded).toBe(1);
    const b = await attach("task", "B", "samma.txt", "samma innehåll");
    // The drive id of the target is asked while the twin is looked up.
    const drive = planner ? `groups/${GROUP}/drive` : "me/drive/special/approot";
    started.fakes.script(`GET graph.microsoft.com/v1.0/${drive}`, [{ pass: true, delayMs: 1500 }]);
    const running = pass();
    await new Promise((resolve) => setTimeout(resolve, 500));
    await device.attachments.removeAttachment(a);
    expect(await running).toEqual({ uploaded: 1, markedRemote: 0, deleted: 0, errors: [] });

    const root = planner ? groupRoot(GROUP) : APP_ROOT;
    const [file] = started.fakes.drive.filesIn(root, planner ? ["Vimra"] : [])!;
    expect((await row(b)).item_id).toBe(file!.id);
    expect(await device.rows("SELECT item_id FROM cloud_deletions")).toEqual([]);
    expect(await device.rows("SELECT planner_task_id, url FROM planner_reference_removals")).toEqual(
      planner ? [{ planner_task_id: "PTA", url: file!.webUrl }] : [],
    );
    await pass();
    expect(started.fakes.drive.filesIn(root, planner ? ["Vimra"] : [])!.map((f) => f.content)).toEqual(["samma innehåll"]);
  });

  it("a file removed while a pass retries its Planner link gets no link again once the pass deleted it", async () => {
    await task("T", "PT1");
    plannerTask("PT1", "PLAN1", groupPlan(GROUP), { failPatch: 403 });
    const id = await attach("task", "T", "utkast.txt", "utkast");
    expect((await pass()).errors).toHaveLength(1);
    const placed = await row(id);
    expect(placed).toMatchObject({ cache_state: "pending_upload", storage: "sharepoint" });
    started.fakes.script("PATCH graph.microsoft.com/v1.0/planner/tasks/PT1/details", Array.from({ length: 5 }, () => ({ status: 204 })));
    // A link of another task is lifted first, slowly: the removal lands after the pass read its list.
    await exec(
      "INSERT INTO planner_reference_removals (id, planner_task_id, url, filename, queued_at) VALUES ('r1', 'PT9', 'https://x.sharepoint.com/a.txt', 'a.txt', $1)",
      [STAMP],
    );
    started.fakes.script("GET graph.microsoft.com/v1.0/planner/tasks/PT9/details", [
      { status: 404, body: { error: { code: "x", message: "borta" } }, delayMs: 1500 },
    ]);
    (started.fakes.state.requests as unknown[]).length = 0;
    const running = pass();
    await new Promise((resolve) => setTimeout(resolve, 500));
    await device.attachments.removeAttachment(id);
    const report = await running;

    expect(started.fakes.drive.allFiles()).toEqual([]);
    // No link to the deleted file was hung on the Planner task.
    const added = requests("PATCH", "/planner/tasks/PT1/details").filter((r) =>
      Object.values(JSON.parse(r.body!).references as Record<string, unknown>).some((ref) => ref !== null),
    );
    expect(added).toEqual([]);
    expect(report).toMatchObject({ uploaded: 0, errors: [] });
  });

  it("a file whose task is deleted for good during its upload is queued for deletion, and nothing is logged of it", async () => {
    await task("T");
    const id = await attach("task", "T", "kvitto.txt", "kvitto");
    const name = encodeURIComponent(`kvitto-${id.replace(/-/g, "").slice(0, 8)}.txt`);
    started.fakes.script(`PUT graph.microsoft.com/v1.0/me/drive/special/approot:/${name}:/content`, [
      { pass: true, delayMs: 1500 },
    ]);
    const running = pass();
    await new Promise((resolve) => setTimeout(resolve, 500));
    await device.purge.purgeTask("T");
    expect(await running).toEqual({ uploaded: 0, markedRemote: 0, deleted: 0, errors: [] });

    const files = started.fakes.drive.filesIn(APP_ROOT)!;
    expect(files.map((f) => f.content)).toEqual(["kvitto"]);
    expect(await device.rows("SELECT item_id FROM cloud_deletions")).toEqual([{ item_id: files[0]!.id }]);
    expect(
      await device.rows("SELECT field FROM change_queue WHERE entity_type = 'attachment' AND field IN ('storage', 'drive_id', 'item_id', 'web_url')"),
    ).toEqual([]);
    expect((await pass()).deleted).toBe(1);
    expect(started.fakes.drive.allFiles()).toEqual([]);
  });
});

describe("files from the cloud", () => {
  it("a file whose location came from another device is fetched once into the store and opened from there", async () => {
    await task("T");
    const put = started.fakes.drive.putFile(groupRoot(OTHER_GROUP), ["Vimra"], "delad.txt", "från en annan enhet");
    await exec(
      "INSERT INTO attachments (id, attachable_type, attachable_id, filename, byte_size, storage, drive_id, item_id, web_url, cache_state, sort_index, created_at, updated_at) " +
        "VALUES ('B', 'task', 'T', 'delad.txt', 19, 'sharepoint', $1, $2, $3, 'not_downloaded', 'a0', $4, $4)",
      [put.driveId, put.itemId, put.webUrl, STAMP],
    );
    const fetched = await Promise.all([device.attachments.fetchAttachment(await row("B")), device.attachments.fetchAttachment(await row("B"))]);
    expect(fetched[0]).toBe(fetched[1]);
    expect(requests("GET", "/download/")).toHaveLength(1);
    expect(await row("B")).toMatchObject({ cache_path: fetched[0], cache_state: "synced" });
    const base64 = await device.bridge.invoke<string>("read_attachment_base64", { path: fetched[0] });
    expect(Buffer.from(base64, "base64").toString("utf8")).toBe("från en annan enhet");
  });

  it("a shared link resolves to its file; a folder or an unknown link to none", async () => {
    const put = started.fakes.drive.putFile(groupRoot(GROUP), ["Vimra"], "Budget 2026.xlsx", "tal");
    expect(await device.graphDrive.resolveSharedLink(put.webUrl)).toEqual({
      drive_id: put.driveId,
      item_id: put.itemId,
      filename: "Budget 2026.xlsx",
      byte_size: 3,
      mime_type: "application/octet-stream",
      web_url: put.webUrl,
    });
    const folder = put.webUrl.slice(0, put.webUrl.lastIndexOf("/"));
    expect(await device.graphDrive.resolveSharedLink(folder)).toBeNull();
    expect(await device.graphDrive.resolveSharedLink("https://contoso.sharepoint.com/finns-inte")).toBeNull();
  });
});

describe("two devices", () => {
  let other: Device;
  beforeAll(async () => {
    other = await startDevice(started.fakes, "bilagor-b");
    await other.settings.setSetting("sync.device_id", "enhet-b");
  }, 60_000);
  afterAll(async () => {
    await other?.close();
  });

  const sync = async (d: Device) => expect((await d.exchange.syncBackend()).errors).toEqual([]);
  const shown = async (d: Device, id: string) => {
    const [r] = await d.rows<{ cache_state: "pending_upload" | "synced" | "not_downloaded"; item_id: string | null; origin: "local" | "planner" }>(
      "SELECT cache_state, item_id, origin FROM attachments WHERE id = $1",
      [id],
    );
    return d.attachments.attachmentStateSuffix(r!, false);
  };

  it("a file attached on one device waits there, reaches the cloud, is fetched on the other and removed from there", async () => {
    const db = await other.db.getDatabase();
    for (const table of TABLES) await db.execute(`DELETE FROM ${table}`);
    const projectId = await device.structure.createProject(null, "Delat");
    const id = await attach("project", projectId, "protokoll.txt", "protokollet");
    await sync(device);
    await sync(other);
    expect(await shown(device, id)).toBe(" · väntar på uppladdning");
    expect(await shown(other, id)).toBe(" · laddas upp på en annan enhet");
    // The other device has no file and nothing to upload.
    expect(await other.attachmentQueue.runAttachmentQueue()).toEqual({ uploaded: 0, markedRemote: 0, deleted: 0, errors: [] });

    expect((await pass()).uploaded).toBe(1);
    await sync(device);
    await sync(other);
    expect(await shown(other, id)).toBe(" · i molnet");
    const [there] = await other.rows<Row>("SELECT * FROM attachments WHERE id = $1", [id]);
    const path = await other.attachments.fetchAttachment(there!);
    const base64 = await other.bridge.invoke<string>("read_attachment_base64", { path });
    expect(Buffer.from(base64, "base64").toString("utf8")).toBe("protokollet");
    expect(await shown(other, id)).toBe("");

    await other.attachments.removeAttachment(id);
    await sync(other);
    await sync(device);
    expect((await row(id)).deleted_at).not.toBeNull();
    // The device where the user removed it owns the clean-up.
    expect(await device.rows("SELECT id FROM cloud_deletions")).toEqual([]);
    expect(await other.attachmentQueue.runAttachmentQueue()).toMatchObject({ deleted: 1, errors: [] });
    expect(started.fakes.drive.allFiles()).toEqual([]);
  });
});
