// Attachment records: files (or links to files) hung on tasks, projects,
// headings and comments. Attaching is local first: the file goes into the
// native attachment store and its row is written at once, waiting for the
// cloud pass to take it up. Removing writes the row's deletion and at most
// one row of the cloud outboxes; nothing here waits for the network except
// fetching a file that only lies in the cloud.

import { invoke } from "../bridge";
import {
  type AttachableType,
  type AttachmentRow,
  checkAttachableType,
  ensureTaskCreatedLoggedIn,
  insertAttachment,
  type StoredAttachment,
} from "../store/attachments";
import { keyAfterLast } from "../store/appendKeys";
import { insertRowIn, logChangesIn, logCreatedIn } from "../store/changeLog";
import { nowIso, select } from "../store/db";
import { DERIVED_ID_KINDS, derivedId } from "../store/derivedIds";
import {
  plannerTaskIdOfAttachment,
  queueCloudDeletionsIn,
  queueReferenceRemovalIn,
  withAttachmentFiles,
} from "../store/purge";
import { updateRowIn } from "../store/structure";
import { patchTaskIn } from "../store/tasks";
import { type Batch, write } from "../store/writes";
import { downloadDriveItem } from "./graphDrive";

export type { AttachableType, AttachmentRow, StoredAttachment };

/** Image attachments up to this size are fetched for previews without the user asking. */
export const PREVIEW_FETCH_MAX = 4 * 1024 * 1024;

/** The name a pasted file without a name is stored under. */
export const PASTED_FILE_NAME = "urklipp.png";

// ---------------------------------------------------------------------------
// Attaching
// ---------------------------------------------------------------------------

/** What attachFileData needs of a dropped or pasted file (a File does). */
export interface FileLike {
  readonly name?: string;
  readonly type?: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

function base64Of(bytes: Uint8Array): string {
  let text = "";
  const chunk = 0x8000;
  for (let at = 0; at < bytes.length; at += chunk) {
    text += String.fromCharCode(...bytes.subarray(at, at + chunk));
  }
  return btoa(text);
}

/**
 * A file the user dropped or pasted, hung on the owner; returns the new
 * attachment's id. The row takes the file's own type, or the stored one when
 * the file reports none. Fails with the store's text, before any row.
 */
export async function attachFileData(ownerType: AttachableType, ownerId: string, file: FileLike): Promise<string> {
  checkAttachableType(ownerType);
  return withAttachmentFiles(async () => {
    const base64Data = base64Of(new Uint8Array(await file.arrayBuffer()));
    const filename = file.name ? file.name : PASTED_FILE_NAME;
    const stored = await invoke<StoredAttachment>("save_attachment_bytes", { base64Data, filename });
    return insertAttachment(ownerType, ownerId, stored, file.type ? file.type : stored.mime_type);
  });
}

/** A file chosen in the file picker, copied into the store and hung on the owner; returns the new id. */
export async function attachFilePath(ownerType: AttachableType, ownerId: string, path: string): Promise<string> {
  checkAttachableType(ownerType);
  return withAttachmentFiles(async () => {
    const stored = await invoke<StoredAttachment>("save_attachment_path", { source: path });
    return insertAttachment(ownerType, ownerId, stored, stored.mime_type);
  });
}

/** Fetches a file into the store; the token, when given, goes only to the native request. */
export function downloadUrlToStore(url: string, filename: string, token: string | null = null): Promise<StoredAttachment> {
  return invoke<StoredAttachment>("save_attachment_url", { url, filename, token });
}

/** A file already in the store as the owner's last attachment, waiting for upload; returns the new id. */
export async function insertStoredAttachment(
  ownerType: AttachableType,
  ownerId: string,
  stored: StoredAttachment,
): Promise<string> {
  return insertAttachment(checkAttachableType(ownerType), ownerId, stored, stored.mime_type);
}

/** A file fetched from a URL and hung on the owner; returns the new id. */
export async function attachFromUrl(
  ownerType: AttachableType,
  ownerId: string,
  url: string,
  filename: string,
  token: string | null = null,
): Promise<string> {
  checkAttachableType(ownerType);
  return withAttachmentFiles(async () => {
    const stored = await downloadUrlToStore(url, filename, token);
    return insertStoredAttachment(ownerType, ownerId, stored);
  });
}

// ---------------------------------------------------------------------------
// Links found on Planner tasks
// ---------------------------------------------------------------------------

/** A reference of a Planner task; the drive fields when it resolved to a file. */
export interface PlannerLink {
  filename: string;
  web_url: string;
  drive_id?: string | null;
  item_id?: string | null;
  byte_size?: number | null;
  mime_type?: string | null;
}

/** The id of a link on a task: the same on every device that finds the link in Planner. */
export function plannerLinkId(taskId: string, url: string): Promise<string> {
  return derivedId(DERIVED_ID_KINDS.plannerReference, `${taskId}\n${url}`);
}

/**
 * A reference found on the Planner task, as the task's last attachment;
 * returns its id. Every device that finds the link makes the same row (see
 * plannerLinkId), so the user's devices do not each add one; a link that
 * comes back after it was dropped brings its row back.
 */
export function insertPlannerAttachment(taskId: string, link: PlannerLink): Promise<string> {
  return write(async (batch) => {
    const id = await plannerLinkId(taskId, link.web_url);
    const now = nowIso();
    const itemId = link.item_id ? link.item_id : null;
    const fields = {
      filename: link.filename,
      mime_type: link.mime_type ?? null,
      byte_size: link.byte_size ?? 0,
      storage: itemId ? "sharepoint" : null,
      drive_id: link.drive_id ? link.drive_id : null,
      item_id: itemId,
      web_url: link.web_url,
      cache_state: "not_downloaded",
      origin: "planner",
      sort_index: await keyAfterLast("attachments", { attachable_type: "task", attachable_id: taskId }),
    };
    const [earlier] = await select<{ deleted_at: string | null }>("SELECT deleted_at FROM attachments WHERE id = $1", [id]);
    if (earlier !== undefined && earlier.deleted_at === null) return id;
    await ensureTaskCreatedLoggedIn(batch, taskId);
    if (earlier !== undefined) {
      const revived: Record<string, unknown> = { ...fields, cache_path: null, deleted_at: null };
      const names = Object.keys(revived);
      batch.add(
        `UPDATE attachments SET ${names.map((name, i) => `${name} = $${i + 1}`).join(", ")}, updated_at = $${names.length + 1} WHERE id = $${names.length + 2}`,
        [...names.map((name) => revived[name]), now, id],
      );
      await logChangesIn(batch, "attachment", id, revived);
      return id;
    }
    const row = await insertRowIn(batch, "attachments", {
      id,
      attachable_type: "task",
      attachable_id: taskId,
      ...fields,
      created_at: now,
      updated_at: now,
    });
    await logCreatedIn(batch, "attachment", "attachments", id, [], row);
    return id;
  });
}

async function setDeletedIn(batch: Batch, id: string): Promise<void> {
  const now = nowIso();
  batch.add("UPDATE attachments SET deleted_at = $1, updated_at = $1 WHERE id = $2", [now, id]);
  await logChangesIn(batch, "attachment", id, { deleted_at: now });
}

/** The link vanished in Planner: the row goes, with nothing for the outboxes and the notes untouched. */
export function dropPlannerAttachment(id: string): Promise<void> {
  return write((batch) => setDeletedIn(batch, id));
}

// ---------------------------------------------------------------------------
// Removing
// ---------------------------------------------------------------------------

const IMAGE_REF_PREFIX = "](vimra-attachment:";

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/-]/g, "\\$&");
}

function imageRefPattern(attachmentId: string): RegExp {
  return new RegExp(`!\\[[^\\]]*${escapeRegExp(IMAGE_REF_PREFIX)}${escapeRegExp(attachmentId)}\\)`, "g");
}

/**
 * The notes without the Markdown images of that attachment; a line left
 * blank by the removal goes, every other line stays as it was.
 */
export function removeImageRefs(notes: string, attachmentId: string): string {
  const pattern = imageRefPattern(attachmentId);
  if (!pattern.test(notes)) return notes;
  const kept: string[] = [];
  for (const line of notes.split("\n")) {
    pattern.lastIndex = 0;
    if (!pattern.test(line)) {
      kept.push(line);
      continue;
    }
    const rest = line.replace(pattern, "");
    if (rest.trim() !== "") kept.push(rest);
  }
  return kept.join("\n");
}

type RemovedRow = Pick<
  AttachmentRow,
  "drive_id" | "item_id" | "web_url" | "filename" | "origin" | "storage" | "attachable_type" | "attachable_id"
>;

async function removeImageRefsFromOwnerIn(batch: Batch, row: RemovedRow, id: string): Promise<void> {
  const tables = { task: "tasks", project: "projects", heading: "headings" } as const;
  if (row.attachable_type === "comment") return;
  const table = tables[row.attachable_type];
  const owners = await select<{ notes: string | null }>(`SELECT notes FROM ${table} WHERE id = $1`, [row.attachable_id]);
  const notes = owners[0]?.notes;
  if (!notes) return;
  const cleaned = removeImageRefs(notes, id);
  if (cleaned === notes) return;
  if (row.attachable_type === "task") await patchTaskIn(batch, row.attachable_id, { notes: cleaned });
  else await updateRowIn(batch, table as "projects" | "headings", row.attachable_id, { notes: cleaned });
}

/**
 * The user removes an attachment: its row is deleted (softly, logged), its
 * images leave the owner's notes, and the clean-up in the cloud is queued: the
 * link lifted off the Planner task for a file that came from Planner, the
 * file deleted for one this app uploaded, nothing for one never uploaded.
 */
export function removeAttachment(id: string): Promise<void> {
  return write(async (batch) => {
    const found = await select<RemovedRow>(
      "SELECT drive_id, item_id, web_url, filename, origin, storage, attachable_type, attachable_id " +
        "FROM attachments WHERE id = $1",
      [id],
    );
    const row = found[0];
    if (row === undefined) return;
    await setDeletedIn(batch, id);
    await removeImageRefsFromOwnerIn(batch, row, id);
    const plannerTaskId = await plannerTaskIdOfAttachment(row);
    if (row.attachable_type === "comment" && row.storage === "sharepoint") {
      batch.add("UPDATE comments SET planner_dirty = 1 WHERE id = $1 AND planner_post_id IS NOT NULL", [
        row.attachable_id,
      ]);
    }
    if (row.origin === "planner") {
      if (plannerTaskId !== null && row.web_url) queueReferenceRemovalIn(batch, plannerTaskId, row.web_url, row.filename);
    } else if (row.drive_id && row.item_id) {
      queueCloudDeletionsIn(batch, [
        {
          drive_id: row.drive_id,
          item_id: row.item_id,
          origin: row.origin,
          plannerTaskId,
          web_url: row.web_url,
          filename: row.filename,
        },
      ]);
    }
  });
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

export interface TaskAttachmentLink {
  id: string;
  web_url: string | null;
  item_id: string | null;
  origin: "local" | "planner";
  cache_state: AttachmentRow["cache_state"];
  attachable_type: AttachableType;
}

/** The live attachments of a task and of its comments (deleted comments too), in no set order. */
export function listTaskAttachmentLinks(taskId: string): Promise<TaskAttachmentLink[]> {
  return select<TaskAttachmentLink>(
    "SELECT id, web_url, item_id, origin, cache_state, attachable_type FROM attachments " +
      "WHERE deleted_at IS NULL AND ((attachable_type = 'task' AND attachable_id = $1) " +
      "OR (attachable_type = 'comment' AND attachable_id IN (SELECT id FROM comments WHERE task_id = $1)))",
    [taskId],
  );
}

export type CommentAttachment = Pick<AttachmentRow, "filename" | "web_url" | "storage" | "cache_state">;

/** The live attachments of a comment, in their order. */
export function listCommentAttachments(commentId: string): Promise<CommentAttachment[]> {
  return select<CommentAttachment>(
    "SELECT filename, web_url, storage, cache_state FROM attachments " +
      "WHERE attachable_type = 'comment' AND attachable_id = $1 AND deleted_at IS NULL ORDER BY sort_index, id",
    [commentId],
  );
}

/** The live attachments of one owner, in their order, whole rows. */
export function listAttachments(ownerType: AttachableType, ownerId: string): Promise<AttachmentRow[]> {
  return select<AttachmentRow>(
    "SELECT * FROM attachments WHERE attachable_type = $1 AND attachable_id = $2 AND deleted_at IS NULL " +
      "ORDER BY sort_index, id",
    [checkAttachableType(ownerType), ownerId],
  );
}

/** Whether the attachment store still holds the file at that path. */
export function attachmentFileExists(path: string): Promise<boolean> {
  return invoke<boolean>("attachment_exists", { path });
}

// ---------------------------------------------------------------------------
// Fetching
// ---------------------------------------------------------------------------

const fetching = new Map<string, Promise<string | null>>();

type FetchedRow = Pick<AttachmentRow, "id" | "filename" | "drive_id" | "item_id" | "cache_path">;

async function fetchOnce(row: FetchedRow): Promise<string | null> {
  if (row.cache_path && (await attachmentFileExists(row.cache_path))) return row.cache_path;
  if (!row.drive_id || !row.item_id) return null;
  const stored = await downloadDriveItem(row.drive_id, row.item_id, row.filename);
  await withAttachmentFiles(() =>
    write(async (batch) => {
      batch.add("UPDATE attachments SET cache_path = $1, cache_state = 'synced' WHERE id = $2", [stored.path, row.id]);
    }),
  );
  return stored.path;
}

/**
 * The path of the attachment's file on this device: the stored copy when the
 * store still has it, else the file fetched from the cloud (kept as the row's
 * copy); null when it is neither here nor known in the cloud. One download
 * per attachment at a time: a call while one runs gets that one's outcome.
 */
export function fetchAttachment(row: FetchedRow): Promise<string | null> {
  const running = fetching.get(row.id);
  if (running) return running;
  const started = fetchOnce(row).finally(() => fetching.delete(row.id));
  fetching.set(row.id, started);
  return started;
}

// ---------------------------------------------------------------------------
// How an attachment is shown
// ---------------------------------------------------------------------------

const IMAGE_EXTENSION = /\.(png|jpe?g|gif|webp|avif|bmp|svg|heic)$/i;

/** Whether the attachment is an image: by its MIME type, or by its file name when it has none. */
export function isImageAttachment(row: Pick<AttachmentRow, "mime_type" | "filename">): boolean {
  if (row.mime_type) return row.mime_type.startsWith("image/");
  return IMAGE_EXTENSION.test(row.filename ?? "");
}

/** The size as shown: bytes, whole kibibytes, or mebibytes with one decimal. */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} kB`;
  return `${(Math.round((bytes / (1024 * 1024)) * 10) / 10).toFixed(1)} MB`;
}

/** The word after the size on where the file is; empty when it is simply here. */
export function attachmentStateSuffix(
  row: Pick<AttachmentRow, "cache_state" | "item_id" | "origin">,
  opening: boolean,
): string {
  if (opening) return " · hämtar…";
  if (row.cache_state === "pending_upload") return " · väntar på uppladdning";
  if (row.cache_state !== "not_downloaded") return "";
  if (row.item_id) return " · i molnet";
  if (row.origin === "planner") return " · länk";
  return " · laddas upp på en annan enhet";
}

// ---------------------------------------------------------------------------
// Upload ends
// ---------------------------------------------------------------------------

type UploadEndListener = (attachmentId: string) => void;
const uploadEndListeners = new Set<UploadEndListener>();

/**
 * Calls `listener` with an attachment's id each time the cloud pass is done
 * with its waiting file (uploaded, or found to lie on another device), so
 * that a list on screen can read the file's state again. Returns the stop.
 */
export function onUploadEnded(listener: UploadEndListener): () => void {
  uploadEndListeners.add(listener);
  return () => uploadEndListeners.delete(listener);
}

/** Tells the listeners that the attachment no longer waits for its upload. */
export function announceUploadEnded(attachmentId: string): void {
  for (const listener of [...uploadEndListeners]) {
    try {
      listener(attachmentId);
    } catch (error) {
      console.error("[bilagor]", error);
    }
  }
}
