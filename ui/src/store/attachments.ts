// Attachment rows as the store makes them: one row per file of the local
// attachment store hung on a task, a project, a heading or a comment, last
// among its owner's live attachments and waiting for the cloud pass to take
// the file up.

import { ENTITY_TABLES, insertRowIn, logCreatedIn } from "./changeLog";
import { keyAfterLast } from "./appendKeys";
import { nowIso, select } from "./db";
import { ensureCreatedLoggedIn } from "./plannerChanges";
import { newId } from "./structure";
import { type Batch, write } from "./writes";

/** The kinds of owner an attachment can have. */
export type AttachableType = "task" | "project" | "heading" | "comment";

export const ATTACHABLE_TYPES: readonly AttachableType[] = ["task", "project", "heading", "comment"];

/** A file saved in the attachment store, as the store's commands answer. */
export interface StoredAttachment {
  path: string;
  sha256: string;
  byte_size: number;
  filename: string;
  mime_type: string | null;
  deduplicated: boolean;
}

/** One row of `attachments`. */
export interface AttachmentRow {
  id: string;
  attachable_type: AttachableType;
  attachable_id: string;
  filename: string;
  mime_type: string | null;
  byte_size: number;
  sha256: string | null;
  storage: "onedrive" | "sharepoint" | null;
  drive_id: string | null;
  item_id: string | null;
  web_url: string | null;
  cache_path: string | null;
  cache_state: "pending_upload" | "synced" | "not_downloaded";
  origin: "local" | "planner";
  created_by_oid: string | null;
  sort_index: string;
  deleted_at: string | null;
  created_at: string;
  updated_at: string;
}

export function checkAttachableType(type: string): AttachableType {
  if (!(ATTACHABLE_TYPES as readonly string[]).includes(type)) throw new Error(`Okänd ägare till en bilaga: ${type}`);
  return type as AttachableType;
}

/** A Planner-linked task gets its own created record before anything hung on it is logged. */
export async function ensureTaskCreatedLoggedIn(batch: Batch, taskId: string): Promise<void> {
  const linked = await select("SELECT 1 AS linked FROM tasks WHERE id = $1 AND planner_task_id IS NOT NULL", [taskId]);
  if (linked.length > 0) await ensureCreatedLoggedIn(batch, taskId);
}

/**
 * Adds the row of a file already in the store to the batch: last among the
 * owner's live attachments, waiting for upload, logged as created. Returns
 * the new id.
 */
export async function insertAttachmentIn(
  batch: Batch,
  ownerType: AttachableType,
  ownerId: string,
  stored: StoredAttachment,
  mimeType: string | null,
): Promise<string> {
  checkAttachableType(ownerType);
  // The owner may have been deleted for good while the file was being stored
  // (an empty new task discarded as its card closed): a row then would hang
  // on nothing, and its file would go up to the cloud and stay there.
  const owner = await select(`SELECT 1 AS found FROM ${ENTITY_TABLES[ownerType]} WHERE id = $1`, [ownerId]);
  if (owner.length === 0) throw new Error("Det som filen skulle bifogas till finns inte längre.");
  const id = newId();
  const now = nowIso();
  const sortKey = await keyAfterLast("attachments", { attachable_type: ownerType, attachable_id: ownerId });
  const row = await insertRowIn(batch, "attachments", {
    id,
    attachable_type: ownerType,
    attachable_id: ownerId,
    filename: stored.filename,
    mime_type: mimeType,
    byte_size: stored.byte_size,
    sha256: stored.sha256,
    cache_path: stored.path,
    cache_state: "pending_upload",
    sort_index: sortKey,
    created_at: now,
    updated_at: now,
  });
  if (ownerType === "task") await ensureTaskCreatedLoggedIn(batch, ownerId);
  await logCreatedIn(batch, "attachment", "attachments", id, [], row);
  return id;
}

/** insertAttachmentIn as a write of its own. */
export function insertAttachment(
  ownerType: AttachableType,
  ownerId: string,
  stored: StoredAttachment,
  mimeType: string | null,
): Promise<string> {
  return write((batch) => insertAttachmentIn(batch, ownerType, ownerId, stored, mimeType));
}
