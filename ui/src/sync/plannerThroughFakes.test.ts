// The Planner task sync against the fake Graph's stateful Planner, through
// the bridge host, libcurl and the fakes' TLS server: tasks brought in,
// local edits sent under their etag, Planner winning a conflict, tasks that
// left the user purged only on a real 404 or a lost assignment, and deletion
// in Planner.

import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { AWKWARD_NAMES } from "../test/awkwardNames";
import { type Device, startDevice, startTestFakes, type StartedFakes } from "./testing/devices";

vi.setConfig({ testTimeout: 60_000 });

let fakes: StartedFakes;
let d: Device;
const TENANT = "tenant-t";

interface Recorded {
  method: string;
  host: string;
  path: string;
  headers: Record<string, string>;
  body: string | null;
}

/** Runs a statement that changes rows on the device's database. */
const exec = async (query: string, values: unknown[] = []) => {
  await (await d.db.getDatabase()).execute(query, values);
};

const planner = () => fakes.fakes.planner;
const requests = () => fakes.fakes.state.requests as Recorded[];
const graphRequests = (since: number) => requests().slice(since).filter((r) => r.host === "graph.microsoft.com");
let me: string;

beforeAll(async () => {
  fakes = await startTestFakes();
  d = await startDevice(fakes.fakes, "planner");
  me = fakes.fakes.state.user.id;
  await d.settings.setSetting("sync.device_id", "enhet-p");
}, 60_000);

afterAll(async () => {
  await d?.close();
  await fakes?.close();
});

beforeEach(async () => {
  planner().reset();
  (fakes.fakes.state.scripts as Map<string, unknown>).clear();
  planner().addPlan({ id: "plan-1", title: "Ekonomi", groupId: "0000aaaa-0000-0000-0000-000000000001" });
  await exec("DELETE FROM notifications");
  await exec("DELETE FROM checklist_items");
  await exec("DELETE FROM tasks");
  await d.settings.setSetting("konto.oid", me.toUpperCase());
});

const row = async (plannerTaskId: string) =>
  (
    await d.rows<Record<string, unknown>>("SELECT * FROM tasks WHERE planner_task_id = $1", [plannerTaskId])
  )[0];

const notifications = () =>
  d.rows<{ kind: string; title: string; body: string; ref_id: string }>(
    "SELECT kind, title, body, ref_id FROM notifications ORDER BY kind, title",
  );

async function pulled(expected: Record<string, unknown> = {}) {
  const report = await d.planner.pullPlanner(TENANT);
  expect(report).toMatchObject(expected);
  return report;
}

describe("pulling the user's Planner tasks", () => {
  it("brings in assigned open tasks with Planner's fields, and none completed before it was seen", async () => {
    planner().addTask({
      id: "PT-due",
      title: "Budget",
      assignees: [me],
      dueDateTime: "2026-08-20T00:00:00Z",
      description: "Se bilagan",
      checklist: { "k-1": { title: "Siffror", isChecked: true }, "k-2": { title: "Text", isChecked: false } },
    });
    planner().addTask({ id: "PT-done", title: "Klar sedan länge", assignees: [me], percentComplete: 100, completedDateTime: "2026-01-02T03:04:05.1234567Z" });
    planner().addTask({ id: "PT-other", title: "Någon annans", assignees: ["00000000-0000-0000-0000-0000000000b2"] });
    await pulled({ created: 1, unchanged: 1, updated: 0, errors: [] });
    const task = await row("PT-due");
    expect(task).toMatchObject({
      title: "Budget",
      deadline: "2026-08-20",
      notes: "Se bilagan",
      origin: "planner",
      source_type: "planner",
      source_label: "Ekonomi",
      source_url: `https://tasks.office.com/${TENANT}/Home/Task/PT-due`,
      when_type: "inbox",
      completed_at: null,
      planner_dirty: 0,
      planner_etag: planner().task("PT-due")!.etag,
    });
    expect(
      await d.rows("SELECT title, done_at IS NOT NULL AS done, planner_item_id FROM checklist_items ORDER BY sort_index"),
    ).toEqual([
      { title: "Siffror", done: 1, planner_item_id: "k-1" },
      { title: "Text", done: 0, planner_item_id: "k-2" },
    ]);
    expect(await row("PT-done")).toBeUndefined();
    expect(await row("PT-other")).toBeUndefined();
  });

  it("skips a task whose etag it has without another request, and applies one whose etag changed", async () => {
    planner().addTask({ id: "PT-1", title: "Ett", assignees: [me] });
    planner().addTask({ id: "PT-2", title: "Två", assignees: [me] });
    await pulled({ created: 2 });
    planner().editTask("PT-2", { title: "Två, ändrad" });
    const before = requests().length;
    await pulled({ unchanged: 1, updated: 1, created: 0 });
    // The task pull's own requests (v1.0); the comment pull after it reads the chats (beta).
    const paths = graphRequests(before)
      .filter((r) => r.path.startsWith("/v1.0/"))
      .map((r) => `${r.method} ${r.path}`);
    expect(paths.filter((p) => p.includes("PT-1"))).toEqual([]);
    // The plan's title is read once for both its tasks.
    expect(paths.filter((p) => p === "GET /v1.0/planner/plans/plan-1")).toHaveLength(1);
    expect((await row("PT-2"))!.title).toBe("Två, ändrad");
  });

  it("stores a completion in the store's own timestamp form, and now when Planner gives no time", async () => {
    planner().addTask({ id: "PT-c", title: "Görs klar", assignees: [me] });
    planner().addTask({ id: "PT-n", title: "Klar utan tid", assignees: [me] });
    await pulled({ created: 2 });
    planner().editTask("PT-c", { percentComplete: 100, completedDateTime: "2026-03-04T05:06:07.9876543Z" });
    planner().editTask("PT-n", { percentComplete: 100, completedDateTime: null });
    await pulled({ updated: 2 });
    expect((await row("PT-c"))!.completed_at).toBe("2026-03-04T05:06:07Z");
    expect((await row("PT-n"))!.completed_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  });

  it("keeps local notes and checklist when Planner reports no details", async () => {
    planner().addTask({ id: "PT-k", title: "Med lista", assignees: [me], description: "Planners text", checklist: { a: { title: "A", isChecked: false } } });
    await pulled({ created: 1 });
    planner().editTask("PT-k", { description: "", checklist: {} });
    await pulled({ updated: 1 });
    const task = await row("PT-k");
    expect(task!.notes).toBe("Planners text");
    expect(await d.rows("SELECT title FROM checklist_items")).toEqual([{ title: "A" }]);
  });

  it("a local item not yet sent survives a pull; one whose Planner id vanished is deleted", async () => {
    planner().addTask({
      id: "PT-cl",
      title: "Lista",
      assignees: [me],
      checklist: { a: { title: "A", isChecked: false }, b: { title: "B", isChecked: false } },
    });
    await pulled({ created: 1 });
    const local = (await row("PT-cl"))!.id as string;
    await exec("UPDATE tasks SET planner_dirty = 0 WHERE id = $1", [local]);
    await d.structure.createChecklistItem(local, "Bara här");
    await exec("UPDATE tasks SET planner_dirty = 0 WHERE id = $1", [local]);
    planner().editTask("PT-cl", { checklist: { b: { title: "B ändrad", isChecked: true } } });
    await pulled({ updated: 1 });
    expect(
      await d.rows("SELECT title, done_at IS NOT NULL AS done, planner_item_id FROM checklist_items ORDER BY sort_index"),
    ).toEqual([
      { title: "B ändrad", done: 1, planner_item_id: "b" },
      { title: "Bara här", done: 0, planner_item_id: null },
    ]);
  });

  it("a completed task never seen here is brought in once it is reopened", async () => {
    planner().addTask({ id: "PT-r", title: "Öppnas igen", assignees: [me], percentComplete: 100 });
    await pulled({ created: 0, unchanged: 1 });
    planner().editTask("PT-r", { percentComplete: 0, completedDateTime: null });
    await pulled({ created: 1 });
    expect((await row("PT-r"))!.completed_at).toBeNull();
  });

  it("Planner's links become attachments of origin planner (a file as its drive item) and go when Planner drops them", async () => {
    const file = fakes.fakes.drive.putFile("/groups/0000aaaa-0000-0000-0000-000000000001/drive/root", ["Vimra"], "Plan.pdf", "pdf");
    const page = "https://x.example/wiki/Sidan";
    const key = d.graphPlanner.encodeReferenceKey;
    planner().addTask({
      id: "PT-ref",
      title: "Med länkar",
      assignees: [me],
      references: { [key(file.webUrl)]: { alias: "Planen" }, [key(page)]: { alias: " Sidan " } },
    });
    await pulled({ created: 1, errors: [] });
    const local = (await row("PT-ref"))!.id as string;
    const attachments = () =>
      d.rows("SELECT filename, web_url, drive_id, item_id, deleted_at IS NOT NULL AS gone FROM attachments WHERE attachable_id = $1 AND origin = 'planner' ORDER BY filename", [local]);
    expect(await attachments()).toEqual([
      { filename: "Plan.pdf", web_url: file.webUrl, drive_id: file.driveId, item_id: file.itemId, gone: 0 },
      { filename: "Sidan", web_url: page, drive_id: null, item_id: null, gone: 0 },
    ]);
    planner().editTask("PT-ref", { references: { [key(file.webUrl)]: { alias: "Planen" } } });
    await pulled({ updated: 1, errors: [] });
    expect((await attachments()).map((a) => [a.filename, a.gone])).toEqual([["Plan.pdf", 0], ["Sidan", 1]]);
    planner().editTask("PT-ref", { references: {} });
    await pulled({ updated: 1, errors: [] });
    expect((await attachments()).map((a) => [a.filename, a.gone])).toEqual([["Plan.pdf", 1], ["Sidan", 1]]);
  });

  it("an id that does not look like a Planner id fails that task alone", async () => {
    planner().addTask({ id: "PT-ok", title: "Bra", assignees: [me] });
    fakes.fakes.script("GET graph.microsoft.com/v1.0/me/planner/tasks", [
      {
        status: 200,
        body: {
          value: [
            { id: "../../me", title: "Elak", planId: "plan-1", "@odata.etag": 'W/"x"', percentComplete: 0, assignments: {} },
            { id: "PT-ok", title: "Bra", planId: "plan-1", "@odata.etag": planner().task("PT-ok")!.etag, percentComplete: 0 },
          ],
        },
      },
    ]);
    const report = await pulled({ created: 1 });
    expect(report.errors).toEqual(["Elak: Ser inte ut som ett uppgifts-id: ../../me"]);
  });

  it("a task listed twice (a repeated last page) is brought in once", async () => {
    planner().addTask({ id: "PT-2x", title: "Två gånger", assignees: [me] });
    const listed = { id: "PT-2x", title: "Två gånger", planId: "plan-1", "@odata.etag": planner().task("PT-2x")!.etag, percentComplete: 0 };
    fakes.fakes.script("GET graph.microsoft.com/v1.0/me/planner/tasks", [
      { status: 200, body: { value: [listed], "@odata.nextLink": "https://graph.microsoft.com/v1.0/me/planner/tasks?$skip=1" } },
      { status: 200, body: { value: [listed], "@odata.nextLink": "https://graph.microsoft.com/v1.0/me/planner/tasks?$skip=2" } },
    ]);
    await pulled({ created: 1, updated: 0, unchanged: 0, errors: [] });
  });

  it.each([
    ["a text for the list", { value: "nej" }],
    ["no answer", null],
    ["an object for the list", { value: {} }],
    ["no list at all", { "@odata.context": "x" }],
  ])("a task list of the wrong shape (%s) fails the pull in Swedish, never as no tasks", async (_, body) => {
    planner().addTask({ id: "PT-kvar", title: "Kvar", assignees: [me] });
    await pulled({ created: 1 });
    fakes.fakes.script("GET graph.microsoft.com/v1.0/me/planner/tasks", [{ status: 200, body }]);
    await expect(d.planner.pullPlanner(TENANT)).rejects.toThrow("oväntat svar från Graph: ingen lista av poster för /me/planner/tasks");
    expect(await row("PT-kvar")).toMatchObject({ deleted_at: null });
  });

  it("items of the wrong shape are skipped and counted; the rest are read", async () => {
    planner().addTask({ id: "PT-ok", title: "Bra", assignees: [me] });
    const ok = { id: "PT-ok", title: "Bra", planId: "plan-1", "@odata.etag": planner().task("PT-ok")!.etag, percentComplete: 0 };
    fakes.fakes.script("GET graph.microsoft.com/v1.0/me/planner/tasks", [{ status: 200, body: { value: [null, 5, "s", { id: 5 }, ok] } }]);
    const report = await pulled({ created: 1 });
    expect(report.errors).toEqual(["4 uppgifter i Planners svar hade fel form och hoppades över."]);
  });

  it("a failing task list fails the pull", async () => {
    fakes.fakes.script("GET graph.microsoft.com/v1.0/me/planner/tasks", [{ status: 500, body: "trasigt" }]);
    await expect(d.planner.pullPlanner(TENANT)).rejects.toThrow(/^Graph svarade 500/);
  });
});

describe("sending local edits", () => {
  async function broughtIn(id: string, fields: Record<string, unknown> = {}) {
    planner().addTask({ id, title: "Start", assignees: [me], ...fields });
    await pulled();
    return (await row(id))!.id as string;
  }

  it("a title edit reaches Planner under the stored etag and takes the new one", async () => {
    const local = await broughtIn("PT-t", { percentComplete: 50 });
    const sentEtag = planner().task("PT-t")!.etag;
    await d.tasks.setTaskTitle(local, "Ny titel");
    expect((await row("PT-t"))!.planner_dirty).toBe(1);
    const before = requests().length;
    const report = await d.planner.pushPlannerTasks(TENANT);
    expect(report).toMatchObject({ pushed: 1, conflicts: 0, errors: [] });
    const patch = graphRequests(before).find((r) => r.method === "PATCH" && r.path === "/v1.0/planner/tasks/PT-t");
    expect(patch!.headers["if-match"]).toBe(sentEtag);
    expect(JSON.parse(patch!.body!)).toEqual({ title: "Ny titel", percentComplete: 0, dueDateTime: null });
    expect(planner().task("PT-t")!.title).toBe("Ny titel");
    expect(await row("PT-t")).toMatchObject({ planner_dirty: 0, planner_etag: planner().task("PT-t")!.etag });
  });

  it("a deadline and a completion are sent in Planner's forms", async () => {
    const local = await broughtIn("PT-d");
    await d.tasks.setTaskDeadline(local, "2026-08-20");
    await d.tasks.setTaskCompleted(local, true);
    await d.planner.pushPlannerTasks(TENANT);
    expect(planner().task("PT-d")).toMatchObject({ dueDateTime: "2026-08-20T00:00:00Z", percentComplete: 100 });
  });

  it("notes and checklist go to the details: new items get Planner ids, blanked ones are removed", async () => {
    const local = await broughtIn("PT-l", { checklist: { gammal: { title: "Gammal", isChecked: false } } });
    await d.tasks.setTaskNotes(local, "Mina anteckningar");
    const fresh = await d.structure.createChecklistItem(local, "Ny punkt");
    await d.structure.tickChecklistItem(fresh, true);
    const [old] = await d.rows<{ id: string }>("SELECT id FROM checklist_items WHERE planner_item_id = 'gammal'");
    await d.structure.renameChecklistItem(old!.id, "  ");
    const report = await d.planner.pushPlannerTasks(TENANT);
    expect(report.errors).toEqual([]);
    const details = planner().task("PT-l")!.details;
    expect(details.description).toBe("Mina anteckningar");
    const [stored] = await d.rows<{ planner_item_id: string }>("SELECT planner_item_id FROM checklist_items WHERE id = $1", [fresh]);
    expect(details.checklist).toEqual({ [stored!.planner_item_id]: { title: "Ny punkt", isChecked: true } });
  });

  it("a stale etag: Planner's version wins, the user is told once a day, and nothing stays dirty", async () => {
    const local = await broughtIn("PT-s");
    planner().editTask("PT-s", { title: "Deras titel" });
    await d.tasks.setTaskTitle(local, "Min titel");
    const report = await d.planner.pushPlannerTasks(TENANT);
    expect(report).toMatchObject({ pushed: 0, conflicts: 1, errors: [] });
    expect(await row("PT-s")).toMatchObject({ title: "Deras titel", planner_dirty: 0, planner_etag: planner().task("PT-s")!.etag });
    expect(planner().task("PT-s")!.title).toBe("Deras titel");
    planner().editTask("PT-s", { title: "Deras andra" });
    await d.tasks.setTaskTitle(local, "Min andra");
    await d.planner.pushPlannerTasks(TENANT);
    expect(await notifications()).toEqual([
      {
        kind: "planner_konflikt",
        title: "Din ändring av ”Min titel” ersattes",
        body: "Någon annan hade ändrat uppgiften i Planner efter dig, så deras version gäller. Det du skrev finns inte kvar.",
        ref_id: local,
      },
    ]);
  });

  it("a conflict whose fresh read fails clears the mark, keeps the old etag and says so", async () => {
    const local = await broughtIn("PT-f");
    const old = (await row("PT-f"))!.planner_etag;
    planner().editTask("PT-f", { title: "Deras" });
    await d.tasks.setTaskTitle(local, "Min");
    fakes.fakes.script("GET graph.microsoft.com/v1.0/planner/tasks/PT-f", [{ status: 500, body: "borta en stund" }]);
    const report = await d.planner.pushPlannerTasks(TENANT);
    expect(report.conflicts).toBe(1);
    expect(report.errors).toEqual([expect.stringMatching(/^Min: konflikt, men kunde inte läsa om: Graph svarade 500 .*: borta en stund$/)]);
    expect(await row("PT-f")).toMatchObject({ title: "Min", planner_dirty: 0, planner_etag: old });
    await pulled({ updated: 1 });
    expect((await row("PT-f"))!.title).toBe("Deras");
  });

  it("another failure keeps the task dirty with its old etag", async () => {
    const local = await broughtIn("PT-e");
    const old = (await row("PT-e"))!.planner_etag;
    await d.tasks.setTaskTitle(local, "Försök");
    fakes.fakes.script("PATCH graph.microsoft.com/v1.0/planner/tasks/PT-e", [{ status: 400, body: "nej" }]);
    const report = await d.planner.pushPlannerTasks(TENANT);
    expect(report.errors).toEqual([expect.stringMatching(/^Försök: Graph svarade 400 .*: nej$/)]);
    expect(await row("PT-e")).toMatchObject({ planner_dirty: 1, planner_etag: old });
    expect(await notifications()).toEqual([]);
  });

  it.each([
    ["the title", (d: Device, local: string) => d.tasks.setTaskTitle(local, "Under tiden")],
    ["the checklist", (d: Device, local: string) => d.structure.createChecklistItem(local, "Ny under tiden")],
  ])("an edit of %s while the push is under way stays marked and goes with the following push", async (_, edit) => {
    // With a checklist every push writes the details.
    const local = await broughtIn("PT-u", { checklist: { a: { title: "A", isChecked: false } } });
    await d.tasks.setTaskTitle(local, "Först");
    // The details are the push's last write: the edit lands while they are on their way.
    fakes.fakes.script("PATCH graph.microsoft.com/v1.0/planner/tasks/PT-u/details", [{ pass: true, delayMs: 700 }]);
    const before = requests().length;
    const pushing = d.planner.pushPlannerTasks(TENANT);
    await vi.waitFor(() =>
      expect(graphRequests(before).some((r) => r.method === "PATCH" && r.path === "/v1.0/planner/tasks/PT-u/details")).toBe(
        true,
      ),
    );
    await edit(d, local);
    expect(await pushing).toMatchObject({ pushed: 1, conflicts: 0 });
    expect(await row("PT-u")).toMatchObject({ planner_dirty: 1, planner_etag: planner().task("PT-u")!.etag });
    expect(await d.planner.pushPlannerTasks(TENANT)).toMatchObject({ pushed: 1, conflicts: 0, errors: [] });
    expect((await row("PT-u"))!.planner_dirty).toBe(0);
    const fake = planner().task("PT-u")!;
    expect([fake.title, Object.values(fake.details.checklist).map((item) => item.title)]).toEqual(
      _ === "the title" ? ["Under tiden", ["A"]] : ["Först", ["A", "Ny under tiden"]],
    );
  });

  it("a dirty task without an etag is skipped with a note", async () => {
    const local = await broughtIn("PT-x");
    await exec("UPDATE tasks SET planner_etag = NULL WHERE id = $1", [local]);
    await d.tasks.setTaskTitle(local, "Utan etag");
    const report = await d.planner.pushPlannerTasks(TENANT);
    expect(report.errors).toEqual(["Utan etag: ingen etag sparad, hoppar över."]);
    expect((await row("PT-x"))!.planner_dirty).toBe(1);
  });
});

describe("tasks that left the user's Planner", () => {
  it.each([
    ["deleted in Planner", (id: string) => planner().deleteTask(id), "planner_borttagen", "”Borta” togs bort i Planner"],
    [
      "assigned to someone else",
      (id: string) => planner().editTask(id, { assignees: ["00000000-0000-0000-0000-0000000000b2"] }),
      "planner_omtilldelad",
      "”Borta” är inte längre tilldelad dig",
    ],
    ["assigned to nobody", (id: string) => planner().editTask(id, { assignees: [] }), "planner_omtilldelad", "”Borta” är inte längre tilldelad dig"],
  ])("%s: purged for good with a notification", async (_, leave, kind, title) => {
    planner().addTask({ id: "PT-b", title: " Borta ", assignees: [me] });
    await pulled({ created: 1 });
    const local = (await row("PT-b"))!.id;
    leave("PT-b");
    await pulled({ trashed: 1, errors: [] });
    expect(await d.rows("SELECT id FROM tasks WHERE id = $1", [local])).toEqual([]);
    expect(await notifications()).toEqual([expect.objectContaining({ kind, title, ref_id: local })]);
    expect(await d.rows("SELECT field FROM change_queue WHERE entity_id = $1 AND field = 'purged'", [local])).toHaveLength(1);
  });

  it.each([
    ["a 500 on the check", [{ status: 500, body: "fel på servern 404" }]],
    ["a 403 on the check", [{ status: 403, body: "ingen åtkomst" }]],
  ])("%s keeps the task and says it could not be checked", async (_, answers) => {
    planner().addTask({ id: "PT-k", title: "Kvar", assignees: [me] });
    await pulled({ created: 1 });
    planner().editTask("PT-k", { assignees: [] });
    fakes.fakes.script("GET graph.microsoft.com/v1.0/planner/tasks/PT-k", answers);
    await pulled({ trashed: 0, errors: ["Kunde inte kontrollera PT-k. Uppgiften ligger kvar."] });
    expect(await row("PT-k")).toBeDefined();
    expect(await notifications()).toEqual([]);
  });

  it("without a stored account a task assigned elsewhere stays", async () => {
    planner().addTask({ id: "PT-a", title: "Okänd ägare", assignees: [me] });
    await pulled({ created: 1 });
    planner().editTask("PT-a", { assignees: ["00000000-0000-0000-0000-0000000000b2"] });
    await exec("DELETE FROM settings WHERE key = 'konto.oid'");
    await pulled({ trashed: 0, errors: [] });
    expect(await row("PT-a")).toBeDefined();
  });

  it("a task whose row lies in the trash is applied again and never checked as missing", async () => {
    planner().addTask({ id: "PT-t", title: "I papperskorgen", assignees: [me] });
    await pulled({ created: 1 });
    const local = (await row("PT-t"))!.id as string;
    await exec("UPDATE tasks SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = $1", [local]);
    await pulled({ updated: 1 });
    expect((await row("PT-t"))!.deleted_at).toBe("2026-01-01T00:00:00Z");
    planner().deleteTask("PT-t");
    await pulled({ trashed: 0 });
    expect(await row("PT-t")).toBeDefined();
  });
});

// A task's title in a notification, an error text and the log is the
// user's own text: whole, unmarked, as stored, as sent to the backend and as
// logged (the log view copies what is logged: settings/log).
describe("a title of any length and direction", () => {
  it.each(AWKWARD_NAMES)("%s: whole in the error, the log, the notification and what the backend gets", async (_, name) => {
    planner().addTask({ id: "PT-n", title: name, assignees: [me] });
    await pulled({ created: 1 });
    const local = (await row("PT-n"))!.id as string;
    expect((await row("PT-n"))!.title).toBe(name);

    // An error that names the task, logged as the sync logs it.
    await exec("UPDATE tasks SET planner_etag = NULL WHERE id = $1", [local]);
    await d.tasks.setTaskTitle(local, name);
    const report = await d.planner.pushPlannerTasks(TENANT);
    expect(report.errors).toEqual([`${name}: ingen etag sparad, hoppar över.`]);
    await d.appLog.clearLog();
    d.appLog.writeLog("planner", "Planner klagade", report.errors[0], "warn");
    const logged = await d.appLog.readLog();
    expect(logged.map((entry) => entry.data)).toEqual([JSON.stringify(`${name}: ingen etag sparad, hoppar över.`)]);

    // Deleted in Planner: the notification's title holds the whole title,
    // stored and sent.
    await exec("UPDATE tasks SET planner_dirty = 0 WHERE id = $1", [local]);
    planner().deleteTask("PT-n");
    await pulled({ trashed: 1, errors: [] });
    const title = `”${name}” togs bort i Planner`;
    expect(await notifications()).toEqual([expect.objectContaining({ kind: "planner_borttagen", title })]);
    const [stored] = await d.rows<{ id: string }>("SELECT id FROM notifications");
    await d.exchange.pushChanges();
    const sent = fakes.fakes.backendLog().filter((c) => c.entity_id === stored!.id && c.field === "title");
    // (Every case's notification has the same derived id: the latest is this one's.)
    expect(sent.at(-1)?.value).toBe(title);
  });
});

describe("deleting in Planner", () => {
  it("a task made here is not Planner's: nothing is deleted", async () => {
    const local = await d.tasks.createTask("inbox");
    await expect(d.planner.deleteInPlanner(local)).rejects.toThrow("Uppgiften kommer inte från Planner.");
    expect(await d.rows("SELECT id FROM tasks WHERE id = $1", [local])).toHaveLength(1);
  });

  it("deletes with the stored etag, once more with a fresh one after a conflict, then here", async () => {
    planner().addTask({ id: "PT-del", title: "Ta bort", assignees: [me] });
    await pulled({ created: 1 });
    const local = (await row("PT-del"))!.id as string;
    planner().editTask("PT-del", { title: "Ändrad av någon" });
    const before = requests().length;
    await d.planner.deleteInPlanner(local);
    const deletes = graphRequests(before).filter((r) => r.method === "DELETE");
    expect(deletes).toHaveLength(2);
    expect(deletes[1]!.headers["if-match"]).not.toBe(deletes[0]!.headers["if-match"]);
    expect(planner().task("PT-del")).toBeUndefined();
    expect(await d.rows("SELECT id FROM tasks WHERE id = $1", [local])).toEqual([]);
  });

  it("without a stored etag reads Planner's before deleting", async () => {
    planner().addTask({ id: "PT-ne", title: "Utan etag", assignees: [me] });
    await pulled({ created: 1 });
    const local = (await row("PT-ne"))!.id as string;
    await exec("UPDATE tasks SET planner_etag = NULL WHERE id = $1", [local]);
    const etag = planner().task("PT-ne")!.etag;
    const before = requests().length;
    await d.planner.deleteInPlanner(local);
    expect(graphRequests(before).map((r) => [r.method, r.headers["if-match"]])).toEqual([
      ["GET", undefined],
      ["DELETE", etag],
    ]);
    expect(await d.rows("SELECT id FROM tasks WHERE id = $1", [local])).toEqual([]);
  });

  it("a failing delete leaves the local task", async () => {
    planner().addTask({ id: "PT-no", title: "Stannar", assignees: [me] });
    await pulled({ created: 1 });
    const local = (await row("PT-no"))!.id as string;
    fakes.fakes.script("DELETE graph.microsoft.com/v1.0/planner/tasks/PT-no", [{ status: 403, body: "nej" }]);
    await expect(d.planner.deleteInPlanner(local)).rejects.toThrow(/^Graph svarade 403/);
    expect(await d.rows("SELECT id FROM tasks WHERE id = $1", [local])).toHaveLength(1);
  });
});

describe("plans, groups and links", () => {
  const GROUPS = ["0000aaaa-0000-0000-0000-000000000001", "0000aaaa-0000-0000-0000-000000000002"];
  const failing = (route: string, times = 1) =>
    fakes.fakes.script(`GET graph.microsoft.com/v1.0${route}`, Array.from({ length: times }, () => ({ status: 500, body: "trasigt" })));

  beforeEach(() => {
    planner().addGroup({ id: GROUPS[0], displayName: "Ekonomi" });
    planner().addGroup({ id: GROUPS[1], displayName: "Drift" });
    planner().addPlan({ id: "plan-2", title: "Ärenden", groupId: GROUPS[1], mine: false });
    planner().addPlan({ id: "plan-3", title: "Zeta", owner: GROUPS[1], mine: false });
    planner().addPlan({ id: "plan-4", title: "Anteckningar", container: { url: "https://graph.microsoft.com/v1.0/users/u1" } });
  });

  it("discovers own and group plans, merged by id and sorted the Swedish way", async () => {
    planner().model.pageSize = 1;
    const found = await d.graphPlanner.discoverPlans();
    expect(found.plans.map((plan) => plan.title)).toEqual(["Anteckningar", "Ekonomi", "Zeta", "Ärenden"]);
    expect(found).toMatchObject({
      fromMe: 2,
      fromGroups: 3,
      groupsFound: 2,
      byContainer: { group: 3, roster: 0, user: 1, okänd: 0 },
      errors: [],
    });
  });

  it("falls back on the direct memberships and says what is missing then", async () => {
    failing("/me/transitiveMemberOf/microsoft.graph.group");
    const found = await d.graphPlanner.discoverPlans();
    expect(found.groupsFound).toBe(2);
    expect(found.errors).toEqual([
      expect.stringMatching(/^transitiveMemberOf gick inte \(Graph svarade 500 .*\), föll tillbaka på memberOf — nästlade medlemskap saknas då\.$/),
    ]);
  });

  it("with own plans and memberships failing answers no plans and both errors", async () => {
    failing("/me/planner/plans");
    failing("/me/transitiveMemberOf/microsoft.graph.group");
    failing("/me/memberOf/microsoft.graph.group");
    const found = await d.graphPlanner.discoverPlans();
    expect(found.plans).toEqual([]);
    expect(found.errors).toEqual([
      expect.stringMatching(/^\/me\/planner\/plans: Graph svarade 500/),
      expect.stringMatching(/^\/me\/transitiveMemberOf: Graph svarade 500 .* — \/me\/memberOf: Graph svarade 500/),
    ]);
  });

  it("failing groups add errors only until six are known", async () => {
    for (let i = 3; i <= 12; i += 1) {
      const id = `0000aaaa-0000-0000-0000-0000000000${String(i).padStart(2, "0")}`;
      planner().addGroup({ id });
      fakes.fakes.script(`GET graph.microsoft.com/v1.0/groups/${id}/planner/plans`, [{ status: 500, body: `grupp ${i}` }]);
    }
    const found = await d.graphPlanner.discoverPlans();
    expect(found.groupsFound).toBe(12);
    expect(found.errors).toHaveLength(6);
    expect(found.errors.every((error) => error.startsWith("grupp: Graph svarade 500"))).toBe(true);
    expect(found.plans.map((plan) => plan.id).sort()).toEqual(["plan-1", "plan-2", "plan-3", "plan-4"]);
  });

  it("finds the group of a plan and the plan of a task", async () => {
    planner().addTask({ id: "PT-g", planId: "plan-2", assignees: [me] });
    expect(await d.graphPlanner.planIdOfTask("PT-g")).toBe("plan-2");
    expect(await d.graphPlanner.groupIdOfPlan("plan-2")).toBe(GROUPS[1]);
    expect(await d.graphPlanner.groupIdOfPlan("plan-3")).toBe(GROUPS[1]);
    expect(await d.graphPlanner.groupIdOfPlan("plan-4")).toBeNull();
    await expect(d.graphPlanner.listPlanBuckets("../plan")).rejects.toThrow("Ser inte ut som ett plan-id: ../plan");
  });

  it("links a file to a task once and lifts it off again; a builder with nothing to change sends nothing", async () => {
    planner().addTask({ id: "PT-r", assignees: [me] });
    const url = "https://c.sharepoint.com/sites/x/Rapport.docx";
    expect(await d.graphPlanner.addTaskReference("PT-r", url, "Rapport.docx")).toBe(true);
    expect(planner().task("PT-r")!.details.references).toEqual({
      [d.graphPlanner.encodeReferenceKey(url)]: { previewPriority: " !", alias: "Rapport.docx", type: "Word" },
    });
    const before = requests().length;
    expect(await d.graphPlanner.addTaskReference("PT-r", url, "Rapport.docx")).toBe(false);
    await d.graphPlanner.patchTaskDetails("PT-r", () => ({}));
    expect(graphRequests(before).map((r) => r.method)).toEqual(["GET", "GET"]);
    await d.graphPlanner.removeTaskReference("PT-r", url);
    expect(planner().task("PT-r")!.details.references).toEqual({});
    planner().deleteTask("PT-r");
    await d.graphPlanner.removeTaskReference("PT-r", url);
  });
});

describe("two devices of one user with one Planner", () => {
  let b: Device;
  beforeAll(async () => {
    b = await startDevice(fakes.fakes, "planner-b");
    await b.settings.setSetting("sync.device_id", "enhet-q");
  }, 60_000);
  afterAll(async () => {
    await b?.close();
  });

  const backend = async (device: Device) => {
    const report = await device.exchange.syncBackend();
    expect(report.errors).toEqual([]);
  };

  it("both bring in the same row, share only what is not Planner's, and drop it together when Planner deletes it", async () => {
    await b.settings.setSetting("konto.oid", me);
    planner().addTask({ id: "PT-tva", title: "Gemensam", assignees: [me], description: "Text" });
    await d.planner.pullPlanner(TENANT);
    await b.planner.pullPlanner(TENANT);
    const [onA] = await d.rows<{ id: string }>("SELECT id FROM tasks WHERE planner_task_id = 'PT-tva'");
    const [onB] = await b.rows<{ id: string }>("SELECT id FROM tasks WHERE planner_task_id = 'PT-tva'");
    expect(onB!.id).toBe(onA!.id);
    const tag = await d.structure.createTag("delad");
    await d.structure.addTaskTag(onA!.id, tag);
    await d.tasks.setTaskTitle(onA!.id, "Bara via Planner");
    const logged = await d.rows<{ field: string }>(
      "SELECT DISTINCT field FROM change_queue WHERE entity_type = 'task' AND entity_id = $1 ORDER BY field",
      [onA!.id],
    );
    expect(logged.map((r) => r.field)).not.toEqual(expect.arrayContaining(["title"]));
    await backend(d);
    await backend(b);
    expect(await b.rows("SELECT tag_id FROM task_tags WHERE task_id = $1", [onA!.id])).toEqual([{ tag_id: tag }]);
    expect(await b.rows("SELECT title FROM tasks WHERE id = $1", [onA!.id])).toEqual([{ title: "Gemensam" }]);
    await d.planner.pushPlannerTasks(TENANT);
    await b.planner.pullPlanner(TENANT);
    expect(await b.rows("SELECT title FROM tasks WHERE id = $1", [onA!.id])).toEqual([{ title: "Bara via Planner" }]);

    planner().deleteTask("PT-tva");
    await d.planner.pullPlanner(TENANT);
    await b.planner.pullPlanner(TENANT);
    await backend(d);
    await backend(b);
    await backend(d);
    for (const device of [d, b]) {
      expect(await device.rows("SELECT id FROM tasks WHERE id = $1", [onA!.id])).toEqual([]);
      expect(await device.rows("SELECT kind FROM notifications WHERE ref_id = $1", [onA!.id])).toEqual([
        { kind: "planner_borttagen" },
      ]);
    }
  });
});
