// Against the loopback fakes: two devices of one user, each a bridge host
// with its own folders, signed in through the fake identity platform,
// exchanging their changes through the fake backend service (every scenario
// ends with both devices holding the same rows), and the page's Graph reads
// against the fake Graph. One file, since the sign-ins take turns on the
// sign-in's one port.

import fc from "fast-check";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { type Device, startDevice, startTestFakes, type StartedFakes, syncedState } from "./testing/devices";

// Every request crosses the bridge host, libcurl and the fakes' TLS server.
vi.setConfig({ testTimeout: 60_000 });

let fakes: StartedFakes;
let a: Device;
let b: Device;

// Device ids fixed so that a tie in time has a known winner: b's id is the greater.
const ID_A = "enhet-a";
const ID_B = "enhet-b";

beforeAll(async () => {
  fakes = await startTestFakes();
  a = await startDevice(fakes.fakes, "a");
  b = await startDevice(fakes.fakes, "b");
  await a.settings.setSetting("sync.device_id", ID_A);
  await b.settings.setSetting("sync.device_id", ID_B);
}, 60_000);

afterAll(async () => {
  await a?.close();
  await b?.close();
  await fakes?.close();
});

afterEach(() => {
  vi.useRealTimers();
});

function at(instant: string): void {
  vi.useFakeTimers({ now: new Date(instant), toFake: ["Date"] });
}

async function sync(device: Device) {
  const report = await device.exchange.syncBackend();
  expect(report.errors).toEqual([]);
  return report;
}

/** Both push what they have, then both pull everything. */
async function converge(): Promise<void> {
  await sync(a);
  await sync(b);
  await sync(a);
  expect(await syncedState(a)).toEqual(await syncedState(b));
}

async function newTask(device: Device, title: string): Promise<string> {
  const id = await device.tasks.createTask("inbox");
  await device.tasks.setTaskTitle(id, title);
  return id;
}

const titleOf = async (device: Device, id: string) =>
  (await device.rows<{ title: string }>("SELECT title FROM tasks WHERE id = $1", [id]))[0]?.title;

describe("two devices through the backend service", () => {
  it("a task made on one device appears on the other", async () => {
    const id = await newTask(a, "Från a");
    await converge();
    expect(await titleOf(b, id)).toBe("Från a");
  });

  it("concurrent edits of one field: the later wins, a tie goes to the greater device id", async () => {
    const later = await newTask(a, "start");
    const tie = await newTask(a, "start");
    await converge();
    at("2030-01-01T10:00:05Z");
    await a.tasks.setTaskTitle(later, "a senare");
    at("2030-01-01T10:00:03Z");
    await b.tasks.setTaskTitle(later, "b tidigare");
    at("2030-01-01T10:00:10Z");
    await a.tasks.setTaskTitle(tie, "a lika");
    await b.tasks.setTaskTitle(tie, "b lika");
    vi.useRealTimers();
    await converge();
    expect(await titleOf(a, later)).toBe("a senare");
    expect(await titleOf(a, tie)).toBe("b lika");
  });

  it("a delete for good beats an edit made meanwhile", async () => {
    const id = await newTask(a, "ska bort");
    await converge();
    await a.purge.purgeTask(id);
    await b.tasks.setTaskTitle(id, "ändrad på b");
    await converge();
    expect(await titleOf(a, id)).toBeUndefined();
    expect(await titleOf(b, id)).toBeUndefined();
  });

  it("a tag set travels as a whole", async () => {
    const id = await newTask(a, "taggad");
    const red = await a.structure.createTag("röd");
    const blue = await a.structure.createTag("blå");
    await a.structure.addTaskTag(id, red);
    await converge();
    await b.structure.addTaskTag(id, blue);
    await b.structure.removeTaskTag(id, red);
    await converge();
    expect(await a.rows("SELECT tag_id FROM task_tags WHERE task_id = $1", [id])).toEqual([{ tag_id: blue }]);
  });

  it("two tasks made for one flagged mail merge into one on both devices", async () => {
    const onA = await newTask(a, "mail på a");
    const onB = await newTask(b, "mail på b");
    await a.tasks.patchTask(onA, { todo_external_id: "AAMk-1" });
    await b.tasks.patchTask(onB, { todo_external_id: "AAMk-1" });
    await converge();
    const left = await a.rows<{ id: string }>("SELECT id FROM tasks WHERE todo_external_id = 'AAMk-1'");
    expect(left).toEqual([{ id: onA < onB ? onA : onB }]);
  });

  it("a notification raised twice on one day, on both devices, exists once and is read on both", async () => {
    const raise = (device: Device) =>
      device.notifications.createNotification({
        sort: "avisering.planner.borttagen",
        nyckel: "PT-borta",
        kind: "planner_borttagen",
        title: "Uppgiften togs bort i Planner",
        refType: "task",
        refId: "t-borta",
      });
    expect(await raise(a)).toBe(true);
    expect(await raise(a)).toBe(false);
    expect(await raise(b)).toBe(true);
    await converge();
    const [only] = await a.rows<{ id: string; read_at: string | null }>("SELECT id, read_at FROM notifications");
    expect(await a.rows("SELECT id FROM notifications")).toEqual([{ id: only!.id }]);
    expect(only!.read_at).toBeNull();
    await a.notifications.markNotificationRead(only!.id);
    await converge();
    const [onB] = await b.rows<{ read_at: string | null }>("SELECT read_at FROM notifications");
    expect(onB!.read_at).not.toBeNull();
  });

  it("random interleavings of edits and syncs end in the same rows on both devices", async () => {
    type Step =
      | { kind: "create"; on: 0 | 1; title: string }
      | { kind: "title"; on: 0 | 1; task: number; title: string }
      | { kind: "notes"; on: 0 | 1; task: number; notes: string }
      | { kind: "tag"; on: 0 | 1; task: number }
      | { kind: "delete"; on: 0 | 1; task: number }
      | { kind: "sync"; on: 0 | 1 };
    const side = fc.constantFrom<0 | 1>(0, 1);
    const step: fc.Arbitrary<Step> = fc.oneof(
      fc.record({ kind: fc.constant("create" as const), on: side, title: fc.string({ maxLength: 6 }) }),
      fc.record({ kind: fc.constant("title" as const), on: side, task: fc.nat(5), title: fc.string({ maxLength: 6 }) }),
      fc.record({ kind: fc.constant("notes" as const), on: side, task: fc.nat(5), notes: fc.string({ maxLength: 6 }) }),
      fc.record({ kind: fc.constant("tag" as const), on: side, task: fc.nat(5) }),
      fc.record({ kind: fc.constant("delete" as const), on: side, task: fc.nat(5) }),
      fc.record({ kind: fc.constant("sync" as const), on: side }),
    );
    const tag = await a.structure.createTag("egenskap");
    await converge();
    await fc.assert(
      fc.asyncProperty(fc.array(step, { minLength: 1, maxLength: 14 }), async (steps) => {
        const devices = [a, b] as const;
        const made: string[] = [];
        for (const s of steps) {
          const d = devices[s.on];
          const live = async (n: number) => {
            const id = made[n % Math.max(made.length, 1)];
            if (id === undefined) return undefined;
            const found = await d.rows("SELECT 1 FROM tasks WHERE id = $1", [id]);
            return found.length > 0 ? id : undefined;
          };
          if (s.kind === "create") made.push(await newTask(d, `x${s.title}`));
          else if (s.kind === "sync") await sync(d);
          else {
            const id = await live(s.task);
            if (id === undefined) continue;
            if (s.kind === "title") await d.tasks.setTaskTitle(id, `x${s.title}`);
            else if (s.kind === "notes") await d.tasks.setTaskNotes(id, s.notes);
            else if (s.kind === "tag") await d.structure.addTaskTag(id, tag);
            else await d.purge.purgeTask(id);
          }
        }
        await converge();
      }),
      { numRuns: 12 },
    );
  }, 120_000);
});

describe("a Planner task on both devices", () => {
  it("keeps its Planner look on the device that learns of it first through the other's comment", async () => {
    const planner = fakes.fakes.planner;
    planner.reset();
    planner.addPlan({ id: "plan-bada", title: "Ekonomi" });
    planner.addTask({ id: "PT-bada", planId: "plan-bada", title: "Budget", assignees: [fakes.fakes.state.user.id] });
    await a.planner.pullPlanner("tenant-t");
    const [task] = await a.rows<{ id: string }>("SELECT id FROM tasks WHERE planner_task_id = 'PT-bada'");
    await a.comments.createComment(task!.id, "Siffrorna kommer på fredag");
    await sync(a);
    const look = () => b.rows("SELECT origin, source_type, source_label FROM tasks WHERE id = $1", [task!.id]);
    // The comment's task arrives through the change log, before b reads Planner itself.
    await sync(b);
    expect(await look()).toEqual([{ origin: "planner", source_type: "planner", source_label: null }]);
    await b.planner.pullPlanner("tenant-t");
    expect(await look()).toEqual([{ origin: "planner", source_type: "planner", source_label: "Ekonomi" }]);
    await converge();
  });
});

describe("failures of the exchange", () => {
  it("a push that fails on its second batch keeps the rest queued, and the pull still runs", async () => {
    for (let i = 0; i < 200; i += 1) await newTask(a, `många ${i}`);
    const queued = await a.changeLog.countQueue();
    expect(queued).toBeGreaterThan(500);
    fakes.fakes.script("POST backend.vimra.example/api/changes", [
      { pass: true },
      { status: 500, body: "trasigt" },
    ]);
    const report = await a.exchange.syncBackend();
    expect(report.push).toBeNull();
    expect(report.pull).not.toBeNull();
    expect(report.errors).toEqual([expect.stringMatching(/^Backend svarade 500 .* på \/api\/changes: trasigt$/)]);
    expect(await a.changeLog.countQueue()).toBe(queued - 500);
  });

  it.each([
    ["a text for accepted", { accepted: "500", duplicates: 0, version: 1 }],
    ["no version", { accepted: 1, duplicates: 0 }],
    ["an array", [1, 2, 3]],
    ["null", null],
  ])("a push answer with %s fails the push and keeps the batch queued", async (_, body) => {
    await newTask(a, "en till");
    const queued = await a.changeLog.countQueue();
    fakes.fakes.script("POST backend.vimra.example/api/changes", [
      body === null ? { status: 200, body: "" } : { status: 200, body },
    ]);
    await expect(a.exchange.pushChanges()).rejects.toThrow("Oväntat svar från backend på /api/changes.");
    expect(await a.changeLog.countQueue()).toBe(queued);
  });

  describe("a pull over pages, the next one fetched while the current one is written", () => {
    const ROUTE = "GET backend.vimra.example/api/changes";
    const gets = () =>
      (fakes.fakes.state.requests as { host: string; method: string; path: string }[]).filter(
        (r) => r.host === "backend.vimra.example" && r.method === "GET" && r.path.startsWith("/api/changes"),
      ).length;
    const page = (rows: unknown[], more: boolean) => ({ status: 200, body: { changes: rows, has_more: more } });
    let base = 0;
    const row = (id: string, field: string, value: string | null, step: number) => ({
      entity_type: "task",
      entity_id: id,
      field,
      value,
      occurred_at: "2030-02-01T10:00:00+00:00",
      device_id: "enhet-x",
      version: base + step,
    });
    // The played pages exist only for device a: their tasks go again and the
    // cursor is put back, so that a stays in step with the service's log.
    let played: string[] = [];
    beforeEach(async () => {
      base = Number((await a.settings.getSetting("sync.cursor")) ?? 0);
      played = [];
    });
    afterEach(async () => {
      (fakes.fakes.state.scripts as Map<string, unknown>).clear();
      const db = await a.db.getDatabase();
      await db.execute("DELETE FROM tasks WHERE id IN (SELECT value FROM json_each($1))", [JSON.stringify(played)]);
      await a.settings.setSetting("sync.cursor", String(base));
    });

    it("a creation cut from its fields is completed from the following page, asked for once", async () => {
      const id = crypto.randomUUID();
      played = [id];
      fakes.fakes.script(ROUTE, [
        page([row(id, "created", "1", 1), row(id, "title", "delad", 2)], true),
        { ...page([row(id, "sort_index", "a5", 3)], false), query: { since: base + 2 } },
      ]);
      const before = gets();
      const report = await a.exchange.pullChanges();
      expect(gets() - before).toBe(2);
      expect(report).toMatchObject({ fetched: 3, created: 1, cursor: base + 3 });
      expect(await titleOf(a, id)).toBe("delad");
    });

    it("a row the database refuses is reported in words and passed over; the rest lands and the cursor moves", async () => {
      const id = crypto.randomUUID();
      played = [id];
      fakes.fakes.script(ROUTE, [
        page(
          [row(id, "created", "1", 1), row(id, "sort_index", "a5", 2), row(id, "when_type", "snart", 3), row(id, "title", "kvar", 4)],
          false,
        ),
      ]);
      const report = await a.exchange.pullChanges();
      expect(report).toMatchObject({ created: 1, unknown: 1, cursor: base + 4 });
      expect(report.refused).toEqual([
        `Ändringen av when_type hos uppgiften ${id} från en annan enhet hoppades över: värdet är inte tillåtet här.`,
      ]);
      expect(await titleOf(a, id)).toBe("kvar");
      expect(await a.settings.getSetting("sync.cursor")).toBe(String(base + 4));
    });

    it("when the cursor stops short, the early page is dropped and its failure never seen", async () => {
      const [whole, cut] = [crypto.randomUUID(), crypto.randomUUID()];
      played = [whole, cut];
      fakes.fakes.script(ROUTE, [
        page(
          [row(whole, "created", "1", 1), row(whole, "sort_index", "a6", 2), row(cut, "created", "1", 3), row(cut, "title", "sen", 4)],
          true,
        ),
        // The early request and the one from the cursor may cross: each answer names its request.
        { status: 500, body: "trasigt", query: { since: base + 4 } },
        { ...page([row(cut, "created", "1", 3), row(cut, "title", "sen", 4), row(cut, "sort_index", "a7", 5)], false), query: { since: base + 2 } },
      ]);
      const before = gets();
      const report = await a.exchange.pullChanges();
      // The dropped request is not waited for: on a loaded machine it may arrive after the pull.
      await vi.waitFor(() => expect(gets() - before).toBe(3), { timeout: 10_000 });
      expect(report).toMatchObject({ created: 2, cursor: base + 5 });
      expect(await titleOf(a, cut)).toBe("sen");
      expect(await a.settings.getSetting("sync.cursor")).toBe(String(base + 5));
    });
  });

  it("captures become inbox tasks once and are acknowledged, also one whose task exists", async () => {
    await converge();
    const existing = await newTask(a, "finns redan");
    fakes.fakes.addCapture({ id: "cap-1", task_id: "f0000000-0000-4000-8000-000000000001", title: "Från mejl", notes: null, source_type: "mail", source_url: null, source_label: "Mejl" });
    fakes.fakes.addCapture({ id: "cap-2", task_id: existing, title: "dubblett", notes: "", source_type: null, source_url: null, source_label: null });
    const report = await sync(a);
    expect(report.fångst).toEqual({ hämtade: 2, skapade: 1, kvitterade: 2, errors: [] });
    expect(await titleOf(a, "f0000000-0000-4000-8000-000000000001")).toBe("Från mejl");
    const again = await sync(b);
    expect(again.fångst).toEqual({ hämtade: 0, skapade: 0, kvitterade: 0, errors: [] });
    await converge();
    expect(await titleOf(b, "f0000000-0000-4000-8000-000000000001")).toBe("Från mejl");
  });

  it("the service answers who is connected and its version", async () => {
    const me = await a.exchange.fetchApiMe();
    expect(me.display_name).toBe("Test Testsson");
    expect(me.version).toBe(fakes.fakes.backendLog().length);
  });
});

describe("the start-up sync against the fakes", () => {
  const backendRequests = () =>
    (fakes.fakes.state.requests as { host: string }[]).filter((r) => r.host === "backend.vimra.example").length;

  it("syncs, logs its start and end and keeps the last success; the account is kept", async () => {
    const id = await newTask(a, "före start");
    await a.orchestration.startupSync(() => {});
    a.orchestration.syncEngine.cancelPush();
    const log = await a.appLog.readLog();
    const messages = log.map((entry: { message: string }) => entry.message);
    expect(messages).toEqual(expect.arrayContaining(["Startsynken börjar", "Startsynken klar"]));
    expect(await a.settings.getSetting("sync.senast-lyckad")).not.toBeNull();
    expect((await a.settings.loadAccount())?.oid).toBe(fakes.fakes.state.user.id);
    await sync(b);
    expect(await titleOf(b, id)).toBe("före start");
  });

  it("a second account signing in starts no sync and is told the data belong to another", async () => {
    await b.settings.setSetting("konto.oid", "00000000-0000-0000-0000-0000000000b2");
    await newTask(b, "stannar här");
    const before = backendRequests();
    await b.orchestration.startupSync(() => {});
    b.orchestration.syncEngine.cancelPush();
    expect(backendRequests()).toBe(before);
    expect(b.orchestration.syncEngine.status).toMatchObject({
      annatKonto: true,
      fel: b.orchestration.OTHER_ACCOUNT_TEXT,
    });
    await b.settings.setSetting("konto.oid", fakes.fakes.state.user.id);
  });

  it("a push asked for outside the passes (a rebuild, an update) sends nothing of another account's queue", async () => {
    await b.settings.setSetting("konto.oid", "00000000-0000-0000-0000-0000000000b2");
    await newTask(b, "stannar kvar");
    const queued = await b.changeLog.countQueue();
    const before = backendRequests();
    await expect(b.exchange.pushChanges()).rejects.toThrow(b.exchange.OTHER_ACCOUNT_QUEUE_TEXT);
    expect(backendRequests()).toBe(before);
    expect(await b.changeLog.countQueue()).toBe(queued);
    await b.settings.setSetting("konto.oid", fakes.fakes.state.user.id);
  });
});

describe("flagged mail against To Do in the fake Graph", () => {
  const todo = () => fakes.fakes.todo;
  const graphRequests = () =>
    (fakes.fakes.state.requests as { host: string }[]).filter((r) => r.host === "graph.microsoft.com").length;
  const soon = () => new Date(Date.now() + 60_000).toISOString();
  const mailRow = async (externalId: string) =>
    (
      await a.rows<Record<string, unknown>>(
        "SELECT id, title, deadline, when_type, origin, source_type, source_label, source_url, todo_task_id, " +
          "todo_completed, completed_at, deleted_at FROM tasks WHERE todo_external_id = $1",
        [externalId],
      )
    )[0];

  beforeAll(async () => {
    todo().reset();
    todo().setPageSize(2);
    await (await a.db.getDatabase()).execute("DELETE FROM settings WHERE key = $1", [a.flaggedMail.WATERMARK_SETTING]);
  });

  it("without the list (no mail ever flagged): an empty pass that sets no watermark, and the sync stays clean", async () => {
    const report = await a.flaggedMail.syncFlaggedMail();
    expect(report).toMatchObject({ imported: 0, pulled: 0, skippedOld: 0, watermarkCreated: null, errors: [] });
    expect(await a.settings.getSetting(a.flaggedMail.WATERMARK_SETTING)).toBeNull();
    await a.orchestration.startupSync(() => {});
    a.orchestration.syncEngine.cancelPush();
    expect(a.orchestration.syncEngine.status).toMatchObject({ fel: null });
    expect(await a.settings.getSetting(a.flaggedMail.WATERMARK_SETTING)).toBeNull();
    const before = graphRequests();
    expect(await a.flaggedMail.listOlderFlaggedMails()).toEqual([]);
    expect(graphRequests()).toBe(before);
  });

  it("without the list, a mail task whose completion To Do must take is an error of the sweep", async () => {
    const db = await a.db.getDatabase();
    await db.execute(
      "INSERT INTO tasks (id, title, sort_index, origin, todo_task_id, todo_external_id, todo_completed, completed_at, " +
        "created_at, updated_at) VALUES ('mail-utan-lista', 'Klart här', 'a0', 'todo', 'todo-x', 'mail-x', 0, $1, $1, $1)",
      ["2030-01-01T10:00:00Z"],
    );
    try {
      expect((await a.flaggedMail.syncFlaggedMail()).errors).toEqual([a.flaggedMail.NO_LIST_TEXT]);
    } finally {
      await db.execute("DELETE FROM tasks WHERE id = 'mail-utan-lista'");
    }
  });

  it("the first pass sets the watermark and leaves the older mails, which the settings then import once", async () => {
    todo().flag({ title: "Gammalt", externalId: "mail-old", created: "2020-01-01T00:00:00.0000000Z", displayName: "Re: offert" });
    todo().flag({ title: "Gammalt klart", externalId: "mail-old-done", created: "2020-01-02T00:00:00Z", completed: "2020-01-03T00:00:00Z" });
    const report = await a.flaggedMail.syncFlaggedMail();
    expect(report).toMatchObject({ imported: 0, skippedOld: 1, errors: [] });
    expect(report.watermarkCreated).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(await a.settings.getSetting(a.flaggedMail.WATERMARK_SETTING)).toBe(report.watermarkCreated);
    expect(await mailRow("mail-old")).toBeUndefined();

    const older = await a.flaggedMail.listOlderFlaggedMails();
    expect(older.map((m) => [m.title, m.sourceLabel])).toEqual([["Gammalt", "Re: offert"]]);
    expect(await a.flaggedMail.importFlaggedMails(older)).toEqual({ imported: 1, errors: [] });
    expect(await a.flaggedMail.listOlderFlaggedMails()).toEqual([]);
    expect((await a.flaggedMail.syncFlaggedMail()).skippedOld).toBe(0);
  });

  it("fresh mails become inbox tasks with the derived id; one without a mail link is passed over", async () => {
    todo().flag({
      title: "Svara Anna",
      externalId: "mail-fresh",
      created: soon(),
      due: "2027-03-01",
      webUrl: "https://outlook.office.com/mail/id/1",
      displayName: "Möte i morgon",
    });
    todo().flag({ title: "Utan etikett", externalId: "mail-plain", created: soon() });
    todo().flag({ title: "Ingen länk", externalId: "x", created: soon(), linked: false });
    const report = await a.flaggedMail.syncFlaggedMail();
    expect(report).toMatchObject({ imported: 2, errors: [] });
    expect(await mailRow("mail-fresh")).toMatchObject({
      id: await a.derivedIds.derivedId("todo.externalId", "mail-fresh"),
      title: "Svara Anna",
      deadline: "2027-03-01",
      when_type: "inbox",
      origin: "todo",
      source_type: "outlook",
      source_label: "Möte i morgon",
      source_url: "https://outlook.office.com/mail/id/1",
      completed_at: null,
    });
    expect((await mailRow("mail-plain"))?.source_label).toBe("Flaggat mail");
    expect(await a.rows("SELECT id FROM tasks WHERE title = 'Ingen länk'")).toEqual([]);
    expect((await a.flaggedMail.syncFlaggedMail()).imported).toBe(0);
  });

  it("completion goes both ways; a state To Do keeps is reported and written again", async () => {
    const row = (await mailRow("mail-fresh"))!;
    const todoId = String(row.todo_task_id);
    await a.tasks.setTaskCompleted(String(row.id), true);
    expect(await a.flaggedMail.pushMailCompletion()).toEqual({ acknowledged: 1, unflagged: 0, errors: [] });
    expect(todo().task(todoId)?.status).toBe("completed");
    expect((await mailRow("mail-fresh"))?.todo_completed).toBe(1);
    const quiet = graphRequests();
    expect(await a.flaggedMail.pushMailCompletion()).toEqual({ acknowledged: 0, unflagged: 0, errors: [] });
    expect(graphRequests()).toBe(quiet);

    todo().keepStatus(todoId);
    await a.tasks.setTaskCompleted(String(row.id), false);
    for (let pass = 0; pass < 2; pass += 1) {
      expect(await a.flaggedMail.pushMailCompletion()).toEqual({
        acknowledged: 0,
        unflagged: 0,
        errors: [a.flaggedMail.KEPT_STATE_TEXT],
      });
    }
    expect(await mailRow("mail-fresh")).toMatchObject({ todo_completed: 1, completed_at: null });
  });

  it("completed in Outlook: the task takes To Do's time in the store's form; reopened there, it opens here", async () => {
    const row = (await mailRow("mail-plain"))!;
    todo().complete(String(row.todo_task_id), "2026-12-17T08:30:15.1234567Z");
    expect((await a.flaggedMail.syncFlaggedMail()).pulled).toBe(1);
    expect(await mailRow("mail-plain")).toMatchObject({ completed_at: "2026-12-17T08:30:15Z", todo_completed: 1 });
    todo().reopen(String(row.todo_task_id));
    expect((await a.flaggedMail.syncFlaggedMail()).pulled).toBe(1);
    expect(await mailRow("mail-plain")).toMatchObject({ completed_at: null, todo_completed: 0 });
  });

  it("a write that meets a removed flag trashes the task; the mail flagged again relinks it and makes no new task", async () => {
    const row = (await mailRow("mail-plain"))!;
    todo().unflag(String(row.todo_task_id));
    await a.tasks.setTaskCompleted(String(row.id), true);
    // The mail whose state To Do keeps is still written, and still refused.
    expect(await a.flaggedMail.pushMailCompletion()).toEqual({
      acknowledged: 0,
      unflagged: 1,
      errors: [a.flaggedMail.KEPT_STATE_TEXT],
    });
    const trashed = (await mailRow("mail-plain"))!;
    expect(trashed.todo_task_id).toBeNull();
    expect(trashed.deleted_at).not.toBeNull();

    const again = todo().flag({ title: "Utan etikett", externalId: "mail-plain", created: soon() });
    expect((await a.flaggedMail.syncFlaggedMail()).imported).toBe(0);
    expect(await mailRow("mail-plain")).toMatchObject({ id: row.id, todo_task_id: again.id, deleted_at: trashed.deleted_at });
    expect(await a.rows("SELECT id FROM tasks WHERE todo_external_id = 'mail-plain'")).toHaveLength(1);
  });

  it("a sweep's Microsoft step runs the mail pass and logs its line", async () => {
    todo().flag({ title: "Via svepet", externalId: "mail-sweep", created: soon() });
    await a.orchestration.startupSync(() => {});
    a.orchestration.syncEngine.cancelPush();
    expect((await mailRow("mail-sweep"))?.title).toBe("Via svepet");
    const lines = (await a.appLog.readLog()).filter((e: { message: string }) => e.message === "Flaggade mail");
    expect(lines.length).toBeGreaterThan(0);
  });
});

describe("Graph collections from the page", () => {
  beforeEach(() => (fakes.fakes.state.scripts as Map<string, unknown>).clear());
  const ROUTE = "GET graph.microsoft.com/v1.0/me/planner/tasks";
  const page = (items: unknown[], next?: number) => ({
    status: 200,
    body: {
      value: items,
      ...(next === undefined ? {} : { "@odata.nextLink": `https://graph.microsoft.com/v1.0/me/planner/tasks?$skiptoken=${next}` }),
    },
  });
  const requests = () =>
    (fakes.fakes.state.requests as { host: string; path: string }[]).filter((r) =>
      r.host === "graph.microsoft.com" && r.path.startsWith("/v1.0/me/planner/tasks"),
    ).length;

  it.each([
    ["a first page without a link", [page([{ id: "1" }])], [{ id: "1" }], 1],
    ["two empty pages in a row", [page([{ id: "1" }], 2), page([], 3), page([], 4), page([{ id: "x" }])], [{ id: "1" }], 3],
    ["one empty page between full ones", [page([{ id: "1" }], 2), page([], 3), page([{ id: "2" }])], [{ id: "1" }, { id: "2" }], 3],
    ["a page that repeats the one before", [page([{ id: "1" }], 2), page([{ id: "1" }], 3), page([{ id: "z" }])], [{ id: "1" }, { id: "1" }], 2],
    ["101 pages, the last without a link", [...Array.from({ length: 100 }, (_, i) => page([{ id: String(i) }], i + 2)), page([{ id: "100" }])], Array.from({ length: 101 }, (_, i) => ({ id: String(i) })), 101],
  ])("%s", async (_, answers, items, sent) => {
    const before = requests();
    fakes.fakes.script(ROUTE, answers);
    expect(await a.graph.listMyPlannerTasks()).toEqual(items);
    expect(requests() - before).toBe(sent);
  }, 60_000);

  it("101 pages whose last still has a link fail, with nothing returned", async () => {
    fakes.fakes.script(ROUTE, Array.from({ length: 101 }, (_, i) => page([{ id: String(i) }], i + 2)));
    await expect(a.graph.listMyPlannerTasks()).rejects.toThrow(
      "Fler än 100 sidor för /me/planner/tasks (101 poster hämtade). Avbrutet.",
    );
  }, 60_000);

  it("a link to another version or host fails", async () => {
    fakes.fakes.script(ROUTE, [{ status: 200, body: { value: [], "@odata.nextLink": "https://graph.microsoft.com/beta/me/x" } }]);
    await expect(a.graph.listMyPlannerTasks()).rejects.toThrow(
      "Oväntad nextLink från Graph: https://graph.microsoft.com/beta/me/x",
    );
  });

  it.each([
    ["a Planner task id with ../", () => a.graph.getPlannerTask("../../me/drive"), "Ser inte ut som ett uppgifts-id: ../../me/drive"],
    ["a message id of dots", () => a.graph.listTaskMessages(".."), "Ser inte ut som ett id: .."],
    ["a drive item id with a slash", () => a.graph.deleteDriveItem("b!abc", "x/../y"), "Ser inte ut som ett Graph-id."],
    ["a group id with a query", () => a.graph.listGroupPlans("0000aaaa?$x=1"), "Ser inte ut som ett grupp-id: 0000aaaa?$x=1"],
  ])("%s is refused before any request", async (_, call, message) => {
    const before = (fakes.fakes.state.requests as unknown[]).length;
    await expect(call()).rejects.toThrow(message);
    expect((fakes.fakes.state.requests as unknown[]).length).toBe(before);
  });
});
