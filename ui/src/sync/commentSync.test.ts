// The comment exchange against the fake Graph's task chats, through a signed-in
// bridge host: posting, editing and deleting, an edit made while its post is
// on the way, the merge of what the chat holds, and messages the conversion
// must survive.

import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { type Device, startDevice, startTestFakes, type StartedFakes } from "./testing/devices";

vi.setConfig({ testTimeout: 60_000 });

let fakes: StartedFakes;
let device: Device;
let comments: typeof import("../store/comments");
let sync: typeof import("./commentSync");

const PLANNER_TASK = "pT-chat-1";
const OTHER_OID = "5f2a9c10-0000-4000-8000-00000000beef";

beforeAll(async () => {
  fakes = await startTestFakes();
  device = await startDevice(fakes.fakes, "kommentarer");
  // The device's own module graph: loaded after its page, bound to its host.
  comments = await import("../store/comments");
  sync = await import("./commentSync");
}, 60_000);

afterAll(async () => {
  await device?.close();
  await fakes?.close();
});

async function sql(query: string, values: unknown[] = []): Promise<void> {
  await (await device.db.getDatabase()).execute(query, values);
}

type Message = Record<string, unknown>;
/** The fakes' task chats, which the shared Fakes type does not describe. */
const chats = () =>
  fakes.fakes as unknown as {
    chat(taskId: string): Message[];
    chatMessage(fields: Message): Message;
    state: { chats: Map<string, unknown>; chatPageSize: number; requests: { method: string; path: string }[] };
  };
const chat = () => chats().chat(PLANNER_TASK);
const chatMessage = (fields: Message) => chats().chatMessage(fields);
const one = async (id: string) =>
  (await device.rows<Record<string, unknown>>("SELECT * FROM comments WHERE id = $1", [id]))[0]!;
/** The chat message a posted comment became. */
const messageOf = async (commentId: string) => {
  const postId = (await one(commentId)).planner_post_id;
  return chat().find((m) => m.id === postId)!;
};
const requests = (method: string, pathPart: string) =>
  chats().state.requests.filter(
    (r) => r.method === method && r.path.includes(pathPart),
  );

beforeEach(async () => {
  for (const table of ["attachments", "comments", "change_queue", "field_clock", "tasks"]) await sql(`DELETE FROM ${table}`);
  chats().state.chats.clear();
  chats().state.chatPageSize = 20;
  chats().state.requests.length = 0;
  (chats().state as unknown as { scripts: Map<string, unknown> }).scripts.clear();
  fakes.fakes.drive.reset();
  sync.clearUserNameCache();
  await device.settings.setSetting("konto.oid", fakes.fakes.state.user.id);
  await device.settings.setSetting("konto.namn", fakes.fakes.state.user.displayName);
  await sql(
    "INSERT INTO tasks (id, title, sort_index, origin, planner_task_id, created_at, updated_at) " +
      "VALUES ('t1', 'Planneruppgift', 'a0', 'planner', $1, '2026-05-01T08:00:00Z', '2026-05-01T08:00:00Z')",
    [PLANNER_TASK],
  );
});

describe("the push", () => {
  it("posts a new comment as escaped HTML, keeps the post id and clears the mark", async () => {
    const id = await comments.createComment("t1", `Se "A" & <B>`);
    const report = await sync.pushComments();
    expect(report).toEqual({ imported: 0, pushed: 1, updated: 0, errors: [] });
    expect(chat().map((m) => m.content)).toEqual([`<div>Se &quot;A&quot; &amp; &lt;B&gt;</div>`]);
    expect(await one(id)).toMatchObject({ planner_post_id: chat()[0]!.id, planner_dirty: 0 });
    // A second push has nothing to send.
    expect((await sync.pushComments()).pushed).toBe(0);
  });

  it("a comment edited while its post is on the way reaches the chat at the next push", async () => {
    const id = await comments.createComment("t1", "Första");
    fakes.fakes.script(`POST graph.microsoft.com/beta/planner/tasks/${PLANNER_TASK}/messages`, [
      { pass: true, delayMs: 400 },
    ]);
    const pushing = sync.pushComments();
    await vi.waitFor(() => expect(requests("POST", "/messages").length).toBe(1), { timeout: 5000, interval: 20 });
    await comments.editComment(id, "Andra");
    expect((await pushing).pushed).toBe(1);
    expect(await one(id)).toMatchObject({ body: "Andra", planner_dirty: 1, planner_post_id: chat()[0]!.id });

    // A pull in between leaves the unsent text alone.
    await sync.pullComments();
    expect((await one(id)).body).toBe("Andra");

    expect((await sync.pushComments()).pushed).toBe(1);
    expect(chat().map((m) => m.content)).toEqual(["<div>Andra</div>"]);
    expect((await one(id)).planner_dirty).toBe(0);
  });

  it("an edit and a deletion here edit and delete the message; a message already gone counts as deleted", async () => {
    const kept = await comments.createComment("t1", "Behålls");
    const gone = await comments.createComment("t1", "Försvinner");
    const vanished = await comments.createComment("t1", "Redan borta");
    await sync.pushComments();
    await comments.editComment(kept, "Ändrad");
    await comments.deleteComment(gone);
    // Deleted in Planner before this device's deletion arrives.
    chat().splice(chat().indexOf(await messageOf(vanished)), 1);
    await comments.deleteComment(vanished);
    const report = await sync.pushComments();
    expect(report).toMatchObject({ pushed: 3, errors: [] });
    expect((await messageOf(kept)).content).toBe("<div>Ändrad</div>");
    expect((await messageOf(gone)).deletedDateTime).toBeTruthy();
    expect(chat()).toHaveLength(2);
    const marks = await device.rows("SELECT planner_dirty FROM comments WHERE planner_dirty = 1");
    expect(marks).toEqual([]);
  });

  it("a comment whose file waits for its upload waits; group-library files become link lines", async () => {
    const id = await comments.createComment("t1", "Med filer");
    const file = (fid: string, extra: Record<string, unknown>) =>
      sql(
        "INSERT INTO attachments (id, attachable_type, attachable_id, filename, sort_index, cache_state, storage, web_url, created_at, updated_at) " +
          "VALUES ($1, 'comment', $2, $3, $4, $5, $6, $7, '2026-05-01T08:00:00Z', '2026-05-01T08:00:00Z')",
        [fid, id, extra.filename, extra.sort, extra.state, extra.storage ?? null, extra.url ?? null],
      );
    await file("f1", { filename: "rapport.pdf", sort: "a0", state: "pending_upload" });
    await file("f2", { filename: "privat.txt", sort: "a1", state: "synced", storage: "onedrive", url: "https://onedrive.example/p" });
    expect((await sync.pushComments()).pushed).toBe(0);
    expect(chat()).toEqual([]);
    expect((await one(id)).planner_dirty).toBe(1);

    await sql(
      "UPDATE attachments SET cache_state = 'synced', storage = 'sharepoint', web_url = 'https://contoso.sharepoint.com/r.pdf' WHERE id = 'f1'",
    );
    expect((await sync.pushComments()).pushed).toBe(1);
    expect(chat()[0]!.content).toBe(
      '<div>Med filer</div><div><a title="https://contoso.sharepoint.com/r.pdf" href="https://contoso.sharepoint.com/r.pdf">rapport.pdf</a></div>',
    );

    // The link line of its own post is no change at the next pull.
    expect(await sync.pullComments()).toMatchObject({ imported: 0, updated: 0 });
    expect((await one(id)).body).toBe("Med filer");
  });

  it("a comment with only files is never posted and loses its mark; a failure keeps the mark and reports once", async () => {
    const empty = await comments.createComment("t1", "");
    const first = await comments.createComment("t1", "Ett");
    const second = await comments.createComment("t1", "Två");
    const route = `POST graph.microsoft.com/beta/planner/tasks/${PLANNER_TASK}/messages`;
    // One refused, one answered without naming the new message.
    fakes.fakes.script(route, [{ status: 400, body: { error: { code: "x" } } }, { status: 201, body: {} }]);
    const report = await sync.pushComments();
    expect(report.pushed).toBe(0);
    expect(report.errors).toHaveLength(1);
    expect(report.errors[0]).toMatch(/^Kunde inte skicka kommentaren till Planner: Graph svarade 400/);
    expect((await one(empty)).planner_dirty).toBe(0);
    for (const id of [first, second]) expect(await one(id)).toMatchObject({ planner_dirty: 1, planner_post_id: null });
    expect((await sync.pushComments()).pushed).toBe(2);
  });

  it("a comment written before the task had a link stays out of the chat", async () => {
    await sql("UPDATE tasks SET planner_task_id = NULL, origin = 'local' WHERE id = 't1'");
    await comments.createComment("t1", "Lokal");
    await sql("UPDATE tasks SET planner_task_id = $1, origin = 'planner' WHERE id = 't1'", [PLANNER_TASK]);
    await sync.pushComments();
    expect(chat()).toEqual([]);
  });
});

describe("files of comments through the cloud pass", () => {
  const GROUP = "11111111-2222-3333-4444-555555555555";

  /** The task's plan lies in a group: its files go to the group's library. */
  function groupPlanned(): void {
    const many = (answer: unknown) => Array.from({ length: 30 }, () => answer);
    const graph = "graph.microsoft.com/v1.0";
    fakes.fakes.script(`GET ${graph}/planner/tasks/${PLANNER_TASK}`, many({ body: { id: PLANNER_TASK, planId: "PLAN1" } }));
    fakes.fakes.script(
      `GET ${graph}/planner/plans/PLAN1`,
      many({ body: { id: "PLAN1", title: "Plan", container: { url: `https://graph.microsoft.com/v1.0/groups/${GROUP}`, containerId: GROUP } } }),
    );
    fakes.fakes.script(`GET ${graph}/planner/tasks/${PLANNER_TASK}/details`, many({ body: { "@odata.etag": 'W/"d1"', references: {} } }));
    fakes.fakes.script(`PATCH ${graph}/planner/tasks/${PLANNER_TASK}/details`, many({ status: 204 }));
  }

  const attach = (commentId: string, name: string) =>
    device.attachments.attachFileData("comment", commentId, Object.assign(new Blob(["innehåll"]), { name }));

  it.each([
    ["a new comment waits for its file's upload, then is posted with the link", false],
    ["a posted comment gets its link when a file added later is uploaded", true],
  ])("%s", async (_, postedFirst) => {
    groupPlanned();
    const id = await comments.createComment("t1", "Ritningen");
    if (postedFirst) expect((await sync.pushComments()).pushed).toBe(1);
    await attach(id, "ritning.pdf");
    if (!postedFirst) {
      expect((await sync.pushComments()).pushed).toBe(0);
      expect(chat()).toEqual([]);
    }
    expect((await device.attachmentQueue.runAttachmentQueue()).uploaded).toBe(1);
    const [file] = await device.rows<{ web_url: string; storage: string }>("SELECT web_url, storage FROM attachments");
    expect(file!.storage).toBe("sharepoint");
    expect((await one(id)).planner_dirty).toBe(1);

    expect((await sync.pushComments()).pushed).toBe(1);
    expect(chat()).toHaveLength(1);
    expect((await messageOf(id)).content).toBe(
      `<div>Ritningen</div><div><a title="${file!.web_url}" href="${file!.web_url}">ritning.pdf</a></div>`,
    );
    expect((await one(id)).planner_dirty).toBe(0);
  });
});

describe("the pull", () => {
  it("imports every page of the chat as text, skipping deleted and empty messages", async () => {
    chats().state.chatPageSize = 2;
    chat().push(
      chatMessage({ content: "<p>Hej</p><ul><li>ett</li><li>två</li></ul>", createdDateTime: "2026-05-02T09:00:00Z" }),
      chatMessage({ content: "", deletedDateTime: "2026-05-02T09:30:00Z" }),
      chatMessage({ content: "<p> </p>" }),
      chatMessage({ content: "<b>Sist</b>", messageType: "text", editedDateTime: "2026-05-03T10:00:00Z" }),
    );
    const report = await sync.pullComments();
    expect(report).toEqual({ imported: 2, pushed: 0, updated: 0, errors: [] });
    const rows = await device.rows(
      "SELECT body, author_name, author_oid, written_at, edited_at, planner_dirty FROM comments ORDER BY written_at",
    );
    expect(rows[0]).toEqual({
      body: "Hej\n• ett\n• två",
      author_name: fakes.fakes.state.user.displayName,
      author_oid: fakes.fakes.state.user.id,
      written_at: "2026-05-02T09:00:00Z",
      edited_at: null,
      planner_dirty: 0,
    });
    expect(rows[1]).toMatchObject({ body: "<b>Sist</b>", edited_at: "2026-05-03T10:00:00Z" });
    // Taken from the chat: nothing for the change log, and a second pull changes nothing.
    expect(await device.rows("SELECT * FROM change_queue WHERE entity_type = 'comment'")).toEqual([]);
    expect(await sync.pullComments()).toMatchObject({ imported: 0, updated: 0 });
  });

  it.each([
    ["read here only", false, ["frånA"]],
    ["already changed here", true, ["kopia", "frånA"]],
  ])("a post read from the chat and also received from its writer's device: the copy %s", async (_, logged, kept) => {
    chat().push(chatMessage({ id: "AAMkDubbel=", content: "Samma inlägg" }));
    expect((await sync.pullComments()).imported).toBe(1);
    const copyId = (await device.rows<{ id: string }>("SELECT id FROM comments"))[0]!.id;
    if (logged) await comments.editComment(copyId, "Ändrad här");
    // The writer's own record of the post arrives through the backend.
    await sql(
      "INSERT INTO comments (id, task_id, body, written_at, planner_post_id, created_at, updated_at) " +
        "VALUES ('frånA', 't1', 'Samma inlägg', '2026-05-02T09:00:00Z', 'AAMkDubbel=', '2026-05-02T09:00:00Z', '2026-05-02T09:00:00Z')",
    );
    expect(await sync.pullComments()).toMatchObject({ imported: 0, errors: [] });
    const ids = (await device.rows<{ id: string }>("SELECT id FROM comments ORDER BY written_at DESC")).map((r) =>
      r.id === copyId ? "kopia" : r.id,
    );
    expect(ids.sort()).toEqual([...kept].sort());
  });

  it('a message with "&#x110000;" imports with U+FFFD and the messages after it still import', async () => {
    chat().push(chatMessage({ content: "<div>Trasig &#x110000; tecken&#0;</div>" }), chatMessage({ content: "Efter" }));
    const report = await sync.pullComments();
    expect(report).toMatchObject({ imported: 2, errors: [] });
    expect((await device.rows<{ body: string }>("SELECT body FROM comments ORDER BY body")).map((r) => r.body)).toEqual([
      "Efter",
      "Trasig \uFFFD tecken\uFFFD",
    ]);
  });

  it("edits and deletions in Planner reach known comments; the normal form counts as an edit", async () => {
    const edited = await comments.createComment("t1", "Original");
    const removed = await comments.createComment("t1", "Tas bort där");
    const spaced = await comments.createComment("t1", "x");
    await sync.pushComments();
    // Stored with a trailing blank, as an older device might have written it.
    await sql("UPDATE comments SET body = 'rad  \nnästa' WHERE id = $1", [spaced]);
    (await messageOf(spaced)).content = "<div>rad  <br>nästa</div>";
    Object.assign(await messageOf(edited), { content: "<div>Ändrad i Planner</div>", editedDateTime: "2026-06-01T12:00:00Z" });
    (await messageOf(removed)).deletedDateTime = "2026-06-01T13:00:00Z";
    const report = await sync.pullComments();
    expect(report).toMatchObject({ imported: 0, updated: 3, errors: [] });
    expect(await one(edited)).toMatchObject({ body: "Ändrad i Planner", edited_at: "2026-06-01T12:00:00Z" });
    expect((await one(removed)).deleted_at).toBe("2026-06-01T13:00:00Z");
    expect(await one(spaced)).toMatchObject({ body: "rad\nnästa" });
    expect((await one(spaced)).edited_at).not.toBeNull();
  });

  it("a writer whose name cannot be looked up gets none, and is asked for once until the cache is emptied", async () => {
    chat().push(
      chatMessage({ content: "Ett", createdBy: { user: { id: OTHER_OID } } }),
      chatMessage({ content: "Två", createdBy: { user: { id: OTHER_OID } } }),
    );
    await sync.pullComments();
    expect(await device.rows("SELECT author_name, author_oid FROM comments")).toEqual([
      { author_name: null, author_oid: OTHER_OID },
      { author_name: null, author_oid: OTHER_OID },
    ]);
    await sync.pullComments();
    expect(requests("GET", `/users/${OTHER_OID}`)).toHaveLength(1);
    sync.clearUserNameCache();
    await sync.pullComments();
    expect(requests("GET", `/users/${OTHER_OID}`)).toHaveLength(2);
  });

  it("an own post without a display name gets the signed-in account's name", async () => {
    chat().push(chatMessage({ content: "Mitt", createdBy: { user: { id: fakes.fakes.state.user.id } } }));
    await sync.pullComments();
    expect(await device.rows("SELECT author_name FROM comments")).toEqual([
      { author_name: fakes.fakes.state.user.displayName },
    ]);
  });

  it("a task whose chat cannot be read reports once and the other tasks still merge", async () => {
    await sql(
      "INSERT INTO tasks (id, title, sort_index, origin, planner_task_id, created_at, updated_at) " +
        "VALUES ('t0', 'Trasig', 'a0', 'planner', 'pT-0', '2026-05-01T08:00:00Z', '2026-05-01T08:00:00Z')",
    );
    fakes.fakes.script("GET graph.microsoft.com/beta/planner/tasks/pT-0/messages", [{ status: 500, body: {} }]);
    chat().push(chatMessage({ content: "Läses" }));
    const report = await sync.pullComments();
    expect(report.imported).toBe(1);
    expect(report.errors).toEqual([expect.stringMatching(/^Kunde inte läsa kommentarerna i Planner: Graph svarade 500/)]);
  });
});
