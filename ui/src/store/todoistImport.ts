// The store's writes that the Todoist import needs beyond the ordinary ones:
// a comment written at a given time without an author, and a file of the
// attachment store hung on a project, task or comment. Each is one batch.

import { invoke } from "../bridge";
import { select } from "./db";
import { type AttachableType, insertAttachment, type StoredAttachment } from "./attachments";

export type { StoredAttachment };

/**
 * Fetches a file from a Todoist file host into the attachment store; the
 * token, when given, goes only to the native side's request.
 */
export function saveAttachmentUrl(url: string, filename: string, token: string | null): Promise<StoredAttachment> {
  return invoke<StoredAttachment>("save_attachment_url", token ? { url, filename, token } : { url, filename });
}

// A comment on the task without an author, its body trimmed, written at the given time.
export { importComment } from "./comments";

/** The stored file as the last attachment of its owner, waiting to be uploaded. */
export function insertStoredAttachment(
  ownerType: AttachableType,
  ownerId: string,
  stored: StoredAttachment,
): Promise<string> {
  return insertAttachment(ownerType, ownerId, stored, stored.mime_type);
}

/** Whether a live tag has this name, compared trimmed and in lower case. */
export async function tagExists(name: string): Promise<boolean> {
  const wanted = name.trim().toLowerCase();
  const rows = await select<{ name: string }>("SELECT name FROM tags WHERE deleted_at IS NULL");
  return rows.some((row) => row.name.trim().toLowerCase() === wanted);
}
