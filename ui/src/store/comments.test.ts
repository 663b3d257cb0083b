// The comment store against the real database service: who writes a comment,
// which comments carry the mark for the Planner chat, what enters the change
// log, the guards that keep an edit made during a push, and the drafts.

import { beforeEach, describe, expect, it } from "vitest";
import { DERIVED_ID_KINDS, derivedId } from "./derivedIds";
import { setSetting } from "./settings";
import { EARLIER, HERE, comment, emptyTables, rows, sql, task, usePageHost } from "../test/testRows";
import {
  applyRemoteComment,
  clearCommentDirty,
  commentDraftKey,
  createComment,
  deleteComment,
  editComment,
  importComment,
  importPlannerComment,
  listDirtyComments,
  listTaskComments,
  readCommentDraft,
  saveCommentDraft,
  setCommentPosted,
} from "./comments";

usePageHost();

const OID = "0b1c2d3e-aaaa-bbbb-cccc-000000000001";

beforeEach(async () => {
  await emptyTables();
  await sql("DELETE FROM settings WHERE key LIKE 'utkast.%' OR key LIKE 'konto.%'");
  await setSetting("sync.device_id", HERE);
  await setSetting("konto.oid", OID);
  await setSetting("konto.namn", "Anna Berg");
  await task("lokal");
  await task("planner", { origin: "planner", planner_task_id: "pT1" });
});

const one = async (id: string) => (await rows("SELECT * FROM comments WHERE id = $1", [id]))[0]!;
const logged = async (entityId: string) =>
  (
    await rows<{ entity_type: string; field: string; value: string | null }>(
      "SELECT entity_type, field, value FROM change_queue WHERE entity_id = $1 ORDER BY rowid",
      [entityId],
    )
  ).map((r) => `${r.field}=${r.value}`);

describe("making comments", () => {
  it.each([
    ["a local task", "lokal", 0],
    ["a Planner-linked task", "planner", 1],
  ])("createComment on %s: the signed-in writer, trimmed, mark %s", async (_, taskId, mark) => {
    const id = await createComment(taskId, "  Klart nu \n");
    expect(await one(id)).toMatchObject({
      task_id: taskId,
      body: "Klart nu",
      author_oid: OID,
      author_name: "Anna Berg",
      edited_at: null,
      planner_post_id: null,
      planner_dirty: mark,
    });
    expect(await logged(id)).toEqual([
      "created=1",
      `task_id=${taskId}`,
      "body=Klart nu",
      `author_oid=${OID}`,
      "author_name=Anna Berg",
      `written_at=${(await one(id)).written_at}`,
    ]);
  });

  it("a comment on a Planner task logs the task's own created record first, without Planner's fields", async () => {
    await createComment("planner", "Hej");
    const taskRecords = await rows<{ field: string }>(
      "SELECT field FROM change_queue WHERE entity_type = 'task' AND entity_id = 'planner'",
    );
    expect(taskRecords.map((r) => r.field)).toContain("created");
    expect(taskRecords.map((r) => r.field)).not.toContain("title");
  });

  it("without a stored account the comment has no writer", async () => {
    await sql("DELETE FROM settings WHERE key LIKE 'konto.%'");
    const id = await createComment("lokal", "Anonym");
    expect(await one(id)).toMatchObject({ author_oid: null, author_name: null });
  });

  it("a comment written before the task is linked is never marked for the chat", async () => {
    await createComment("lokal", "Före länken");
    await sql("UPDATE tasks SET planner_task_id = 'pT2', origin = 'planner' WHERE id = 'lokal'");
    expect(await listDirtyComments()).toEqual([]);
  });

  it("importComment: no writer, the given time, logged, never marked", async () => {
    const id = await importComment("planner", " Från Todoist ", "2025-02-03T10:00:00Z");
    expect(await one(id)).toMatchObject({
      body: "Från Todoist",
      author_oid: null,
      author_name: null,
      written_at: "2025-02-03T10:00:00Z",
      planner_dirty: 0,
      planner_post_id: null,
    });
    expect(await logged(id)).toEqual(["created=1", "task_id=planner", "body=Från Todoist", "written_at=2025-02-03T10:00:00Z"]);
  });

  it("importPlannerComment: the id derived from the post, the post id kept, nothing logged", async () => {
    const id = await importPlannerComment("planner", "Från chatten", EARLIER, null, OID, "AAMk=1", null);
    expect(id).toBe(await derivedId(DERIVED_ID_KINDS.plannerPost, "AAMk=1"));
    expect(await one(id)).toMatchObject({ author_oid: OID, author_name: null, planner_post_id: "AAMk=1", planner_dirty: 0 });
    expect(await logged(id)).toEqual([]);
  });
});

describe("changing comments", () => {
  beforeEach(async () => {
    await comment("posted", "planner", { body: "Gammal", author_oid: OID, planner_post_id: "m1" });
    await comment("unposted", "planner", { body: "Gammal", author_oid: OID, planner_dirty: 1 });
    await comment("local", "lokal", { body: "Gammal", author_oid: OID });
  });

  it.each([
    ["a posted comment", "posted", 1],
    ["one not yet posted, which keeps its mark", "unposted", 1],
    ["a comment of a local task", "local", 0],
  ])("an edit of %s sets the text, the edit time and mark %s", async (_, id, mark) => {
    await editComment(id, " Ny text ");
    expect(await one(id)).toMatchObject({ body: "Ny text", planner_dirty: mark });
    expect((await one(id)).edited_at).not.toBeNull();
  });

  it("an edit whose trimmed text is the stored one changes nothing and sets no edit time", async () => {
    await editComment("posted", "  Gammal  ");
    expect(await one("posted")).toMatchObject({ edited_at: null, planner_dirty: 0, updated_at: EARLIER });
    expect(await logged("posted")).toEqual([]);
  });

  it("the first change of a comment taken from the chat logs its created record, then the change", async () => {
    await editComment("posted", "Ändrad");
    const fields = await logged("posted");
    expect(fields[0]).toBe("created=1");
    expect(fields).toContain("body=Ändrad");
    expect(fields.some((f) => f.startsWith("planner_dirty"))).toBe(false);
  });

  it("a deletion is soft, logged, and marks a posted comment; its file removal runs first", async () => {
    const removed: string[] = [];
    await deleteComment("posted", async (id) => void removed.push(id));
    expect(removed).toEqual(["posted"]);
    const row = await one("posted");
    expect(row.deleted_at).not.toBeNull();
    expect(row.planner_dirty).toBe(1);
    expect(await logged("posted")).toContain(`deleted_at=${row.deleted_at}`);
    expect((await listTaskComments("planner")).map((c) => c.id)).toContain("posted");
  });

  it("listDirtyComments gives marked comments of linked tasks, deleted ones included, with the Planner id", async () => {
    await deleteComment("posted");
    expect(await listDirtyComments()).toEqual([
      expect.objectContaining({ id: "posted", planner_post_id: "m1", planner_task_id: "pT1" }),
      expect.objectContaining({ id: "unposted", planner_post_id: null, planner_task_id: "pT1" }),
    ]);
  });
});

describe("the mark survives an edit made while a message was on its way", () => {
  beforeEach(async () => {
    await comment("c", "planner", { body: "Skickad", author_oid: OID, planner_dirty: 1 });
  });

  it.each([
    ["unchanged since the send", "Skickad", 0],
    ["edited meanwhile", "Nyare", 1],
  ])("setCommentPosted, text %s: mark %s, post id stored and logged", async (_, bodyNow, mark) => {
    await sql("UPDATE comments SET body = $1 WHERE id = 'c'", [bodyNow]);
    await setCommentPosted("c", "m9", "Skickad");
    expect(await one("c")).toMatchObject({ planner_post_id: "m9", planner_dirty: mark, body: bodyNow });
    expect(await logged("c")).toContain("planner_post_id=m9");
  });

  it.each([
    ["the body it sent", { body: "Skickad" }, null, 0],
    ["a body changed since", { body: "Annat" }, null, 1],
    ["a deletion it sent", { deleted: true as const }, "2026-05-02T00:00:00Z", 0],
    ["a body it sent, deleted meanwhile", { body: "Skickad" }, "2026-05-02T00:00:00Z", 1],
  ])("clearCommentDirty after %s: mark %s", async (_, sent, deletedAt, mark) => {
    await sql("UPDATE comments SET deleted_at = $1 WHERE id = 'c'", [deletedAt]);
    await clearCommentDirty("c", sent);
    expect((await one("c")).planner_dirty).toBe(mark);
  });

  it("applyRemoteComment leaves the text of a marked comment alone but takes the deletion and the name", async () => {
    await applyRemoteComment("c", {
      body: "Chattens text",
      edited_at: "2026-05-02T00:00:00Z",
      author_name: "Anna",
      deleted_at: "2026-05-03T00:00:00Z",
    });
    expect(await one("c")).toMatchObject({
      body: "Skickad",
      edited_at: null,
      author_name: "Anna",
      deleted_at: "2026-05-03T00:00:00Z",
    });
    await sql("UPDATE comments SET planner_dirty = 0 WHERE id = 'c'");
    await applyRemoteComment("c", { body: "Chattens text", edited_at: "2026-05-02T00:00:00Z" });
    expect(await one("c")).toMatchObject({ body: "Chattens text", edited_at: "2026-05-02T00:00:00Z" });
    expect(await logged("c")).toEqual([]);
  });
});

describe("drafts", () => {
  it.each([
    ["a text", "Halvfärdig ", "Halvfärdig "],
    ["only white space", " \n\t", ""],
    ["nothing", "", ""],
  ])("saving %s and reading it back", async (_, text, back) => {
    await saveCommentDraft("lokal", "tidigare");
    await saveCommentDraft("lokal", text);
    expect(await readCommentDraft("lokal")).toBe(back);
    const stored = await rows("SELECT value FROM settings WHERE key = $1", [commentDraftKey("lokal")]);
    expect(stored.length).toBe(back === "" ? 0 : 1);
  });
});
