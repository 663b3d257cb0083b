// The comment store: making, importing, editing and deleting the comments of
// a task, the mark that says a comment still has something to send to the
// Planner chat, and the per-task drafts of the comment box.
//
// `planner_dirty` is this device's own business and never enters the change
// log: a synced mark would make every device post the same comment. A push
// clears the mark only when the comment still holds what it sent, so an edit
// made while a message was on its way stays marked for the following push.

import { loadAccount, setSetting, getSetting } from "./settings";
import { getDatabase, nowIso, select } from "./db";
import { CREATED_FIELD, LOKALA_FÄLT, changedAgainst, insertRowIn, logChangesIn, logCreatedIn, readFieldClocks } from "./changeLog";
import { DERIVED_ID_KINDS, derivedId } from "./derivedIds";
import { ensureCreatedLoggedIn } from "./plannerChanges";
import { checkTaskIsHere } from "./targets";
import { newId } from "./structure";
import { type Batch, write } from "./writes";

/** A comment as the thread and the sync read it. */
export interface CommentRow {
  id: string;
  task_id: string;
  body: string;
  author_oid: string | null;
  author_name: string | null;
  written_at: string;
  edited_at: string | null;
  deleted_at: string | null;
  planner_post_id: string | null;
  planner_dirty: number;
}

/** A marked comment of a Planner-linked task, with the task's Planner id. */
export interface DirtyComment {
  id: string;
  body: string;
  task_id: string;
  planner_post_id: string | null;
  deleted_at: string | null;
  planner_task_id: string;
}

export interface CommentAuthor {
  oid: string | null;
  name: string | null;
}

export interface InsertCommentOptions {
  id?: string;
  editedAt?: string | null;
  postId?: string | null;
  mark?: boolean;
  /** false for comments every device reads from the chat itself. */
  log?: boolean;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

async function readComment(id: string): Promise<CommentRow | null> {
  return (await select<CommentRow>("SELECT * FROM comments WHERE id = $1", [id]))[0] ?? null;
}

async function taskPlannerId(taskId: string): Promise<string | null> {
  const rows = await select<{ planner_task_id: string | null }>("SELECT planner_task_id FROM tasks WHERE id = $1", [
    taskId,
  ]);
  return rows[0]?.planner_task_id ?? null;
}

/** Every comment of the task, deleted ones too, in the order they were written. */
export function listTaskComments(taskId: string): Promise<CommentRow[]> {
  return select<CommentRow>(
    "SELECT id, task_id, body, author_oid, author_name, written_at, edited_at, deleted_at, planner_post_id, planner_dirty " +
      "FROM comments WHERE task_id = $1 ORDER BY written_at, id",
    [taskId],
  );
}

/** The marked comments of Planner-linked tasks, deleted comments and tasks included. */
export function listDirtyComments(): Promise<DirtyComment[]> {
  return select<DirtyComment>(
    "SELECT c.id, c.body, c.task_id, c.planner_post_id, c.deleted_at, t.planner_task_id " +
      "FROM comments c JOIN tasks t ON t.id = c.task_id " +
      "WHERE c.planner_dirty = 1 AND t.planner_task_id IS NOT NULL ORDER BY c.written_at, c.id",
  );
}

// ---------------------------------------------------------------------------
// Making comments
// ---------------------------------------------------------------------------

async function insertCommentIn(
  batch: Batch,
  taskId: string,
  body: string,
  writtenAt: string,
  author: CommentAuthor | null,
  options: InsertCommentOptions,
): Promise<string> {
  await checkTaskIsHere(batch, taskId, "Uppgiften som kommentaren skulle skrivas på finns inte längre.");
  const id = options.id ?? newId();
  const now = nowIso();
  const row = await insertRowIn(batch, "comments", {
    id,
    task_id: taskId,
    body: body.trim(),
    author_oid: author?.oid || null,
    author_name: author?.name || null,
    written_at: writtenAt,
    edited_at: options.editedAt ?? null,
    planner_post_id: options.postId ?? null,
    planner_dirty: options.mark ? 1 : 0,
    created_at: now,
    updated_at: now,
  });
  if (options.log !== false) {
    if ((await taskPlannerId(taskId)) !== null) await ensureCreatedLoggedIn(batch, taskId);
    await logCreatedIn(batch, "comment", "comments", id, [], row);
  }
  return id;
}

/** Inserts a comment; its id. */
export function insertComment(
  taskId: string,
  body: string,
  writtenAt: string,
  author: CommentAuthor | null,
  options: InsertCommentOptions = {},
): Promise<string> {
  return write((batch) => insertCommentIn(batch, taskId, body, writtenAt, author, options));
}

/** A new comment by the signed-in user, marked for the chat when the task is linked to Planner. */
export async function createComment(taskId: string, text: string): Promise<string> {
  const account = await loadAccount();
  return write(async (batch) => {
    const linked = (await taskPlannerId(taskId)) !== null;
    const author = account ? { oid: account.oid, name: account.namn === "" ? null : account.namn } : null;
    return insertCommentIn(batch, taskId, text, nowIso(), author, { mark: linked });
  });
}

/**
 * A comment without writer, written at `writtenAt`, never sent to Planner.
 * `id` (a fresh UUID) places it among comments of the same time, which a
 * thread orders by id.
 */
export function importComment(taskId: string, body: string, writtenAt: string, id?: string): Promise<string> {
  return insertComment(taskId, body, writtenAt, null, id === undefined ? {} : { id });
}

/** A comment taken from the Planner chat: its id derived from the post's, not logged. */
export async function importPlannerComment(
  taskId: string,
  body: string,
  writtenAt: string,
  authorName: string | null,
  authorOid: string | null,
  postId: string,
  editedAt: string | null,
): Promise<string> {
  const id = await derivedId(DERIVED_ID_KINDS.plannerPost, postId);
  const author = authorName || authorOid ? { oid: authorOid, name: authorName ?? "" } : null;
  return insertComment(taskId, body, writtenAt, author, { id, editedAt, postId, log: false });
}

/**
 * Deletes for good a comment read from the chat that another device's record
 * of the same post has made a second copy of; only while nothing of it was
 * ever logged here and no file hangs on it. Whether it went.
 */
export async function dropChatCopy(id: string): Promise<boolean> {
  const db = await getDatabase();
  const result = await db.execute(
    "DELETE FROM comments WHERE id = $1 " +
      "AND NOT EXISTS (SELECT 1 FROM field_clock WHERE entity_type = 'comment' AND entity_id = $1) " +
      "AND NOT EXISTS (SELECT 1 FROM attachments WHERE attachable_type = 'comment' AND attachable_id = $1)",
    [id],
  );
  return result.rowsAffected > 0;
}

// ---------------------------------------------------------------------------
// Changing comments
// ---------------------------------------------------------------------------

async function ensureCommentCreatedIn(batch: Batch, id: string): Promise<void> {
  const clocks = await readFieldClocks("comment", id, [CREATED_FIELD], batch);
  if (clocks.has(CREATED_FIELD)) return;
  const row = await readComment(id);
  if (!row) return;
  if ((await taskPlannerId(row.task_id)) !== null) await ensureCreatedLoggedIn(batch, row.task_id);
  await logCreatedIn(batch, "comment", "comments", id);
}

/** Logs the comment's created record when none was logged for it yet. */
export function ensureCommentCreated(id: string): Promise<void> {
  return write((batch) => ensureCommentCreatedIn(batch, id));
}

const UPDATABLE = new Set(["body", "edited_at", "deleted_at", "planner_post_id", "author_name", "author_oid", "planner_dirty"]);

/**
 * Writes `fields` and logs those that changed; `extraSql` adds assignments of
 * its own (the conditional mark), which are never logged.
 */
async function updateCommentIn(
  batch: Batch,
  id: string,
  fields: Readonly<Record<string, unknown>>,
  extraSql: string[] = [],
): Promise<boolean> {
  const row = await readComment(id);
  if (!row) return false;
  const names = Object.keys(fields);
  for (const name of names) {
    if (!UPDATABLE.has(name)) throw new Error(`Kommentarens fält kan inte ändras här: ${name}`);
  }
  const changed = changedAgainst(row as unknown as Record<string, unknown>, fields);
  const sets = [...names.map((name, i) => `${name} = $${i + 2}`), `updated_at = $${names.length + 2}`, ...extraSql];
  batch.add(`UPDATE comments SET ${sets.join(", ")} WHERE id = $1`, [id, ...names.map((n) => fields[n]), nowIso()]);
  if (Object.keys(changed).some((name) => !LOKALA_FÄLT.has(name))) {
    await ensureCommentCreatedIn(batch, id);
    await logChangesIn(batch, "comment", id, changed);
  }
  return true;
}

/** Writes the fields with `updated_at` now and logs what changed (never the mark). */
export function updateComment(id: string, fields: Readonly<Record<string, unknown>>): Promise<void> {
  return write(async (batch) => void (await updateCommentIn(batch, id, fields)));
}

/** Marks a posted comment for the chat; one not yet posted keeps its mark as it is. */
const MARK_IF_POSTED = "planner_dirty = CASE WHEN planner_post_id IS NOT NULL THEN 1 ELSE planner_dirty END";

export function markCommentForPlanner(id: string): Promise<void> {
  return write(async (batch) => {
    batch.add(`UPDATE comments SET ${MARK_IF_POSTED} WHERE id = $1`, [id]);
  });
}

/** The user's edit: trimmed; an unchanged text changes nothing. */
export function editComment(id: string, text: string): Promise<void> {
  const body = text.trim();
  return write(async (batch) => {
    const row = await readComment(id);
    if (!row || row.body === body) return;
    await updateCommentIn(batch, id, { body, edited_at: nowIso() }, [MARK_IF_POSTED]);
  });
}

/**
 * The user's deletion, soft. `removeFiles` removes the comment's live files
 * first (the attachment records' own write, one per file).
 */
export async function deleteComment(
  id: string,
  removeFiles?: (commentId: string) => Promise<void>,
): Promise<void> {
  if (removeFiles) await removeFiles(id);
  await write(async (batch) => {
    await updateCommentIn(batch, id, { deleted_at: nowIso() }, [MARK_IF_POSTED]);
  });
}

/**
 * The post id of a comment just posted, logged. The mark is cleared only
 * when the comment still holds the text that was sent and is not deleted.
 */
export function setCommentPosted(id: string, postId: string, sentBody?: string): Promise<void> {
  return write(async (batch) => {
    const keep = sentBody === undefined ? [] : [sentBody];
    const clear =
      sentBody === undefined
        ? "planner_dirty = 0"
        : `planner_dirty = CASE WHEN body = $4 AND deleted_at IS NULL THEN 0 ELSE planner_dirty END`;
    const row = await readComment(id);
    if (!row) return;
    const changed = changedAgainst(row as unknown as Record<string, unknown>, { planner_post_id: postId });
    batch.add(`UPDATE comments SET planner_post_id = $2, updated_at = $3, ${clear} WHERE id = $1`, [
      id,
      postId,
      nowIso(),
      ...keep,
    ]);
    if (Object.keys(changed).length > 0) {
      await ensureCommentCreatedIn(batch, id);
      await logChangesIn(batch, "comment", id, changed);
    }
  });
}

/**
 * Clears the mark; nothing else changes. With `sent`, only while the
 * comment still holds what was sent: the body for a post or an edit, the
 * deletion for a deleted comment.
 */
export async function clearCommentDirty(id: string, sent?: { body: string } | { deleted: true }): Promise<void> {
  const db = await getDatabase();
  if (sent === undefined) {
    await db.execute("UPDATE comments SET planner_dirty = 0 WHERE id = $1", [id]);
  } else if ("deleted" in sent) {
    await db.execute("UPDATE comments SET planner_dirty = 0 WHERE id = $1 AND deleted_at IS NOT NULL", [id]);
  } else {
    await db.execute("UPDATE comments SET planner_dirty = 0 WHERE id = $1 AND body = $2 AND deleted_at IS NULL", [
      id,
      sent.body,
    ]);
  }
}

export interface RemoteCommentFields {
  body?: string;
  edited_at?: string | null;
  deleted_at?: string;
  author_name?: string;
}

/**
 * What the chat says of a known comment, not logged. The text and its edit
 * time are written only while the comment has nothing unsent: a marked
 * comment holds a newer local text that the next push takes to the chat.
 */
export async function applyRemoteComment(id: string, fields: RemoteCommentFields): Promise<void> {
  const names = (["body", "edited_at", "deleted_at", "author_name"] as const).filter((n) => fields[n] !== undefined);
  if (names.length === 0) return;
  const textual = new Set(["body", "edited_at"]);
  const sets = names.map((name, i) =>
    textual.has(name)
      ? `${name} = CASE WHEN planner_dirty = 0 THEN $${i + 2} ELSE ${name} END`
      : `${name} = $${i + 2}`,
  );
  const db = await getDatabase();
  await db.execute(`UPDATE comments SET ${sets.join(", ")}, updated_at = $${names.length + 2} WHERE id = $1`, [
    id,
    ...names.map((n) => fields[n]),
    nowIso(),
  ]);
}

// ---------------------------------------------------------------------------
// Drafts
// ---------------------------------------------------------------------------

export const COMMENT_DRAFT_DELAY = 800;

export const commentDraftKey = (taskId: string) => `utkast.kommentar.${taskId}`;

/** The stored draft of the task's comment box, or "". */
export async function readCommentDraft(taskId: string): Promise<string> {
  return (await getSetting(commentDraftKey(taskId))) ?? "";
}

/** Stores the draft as typed; a blank one removes the stored row. */
export async function saveCommentDraft(taskId: string, text: string): Promise<void> {
  if (text.trim() === "") {
    const db = await getDatabase();
    await db.execute("DELETE FROM settings WHERE key = $1", [commentDraftKey(taskId)]);
    return;
  }
  await setSetting(commentDraftKey(taskId), text);
}
