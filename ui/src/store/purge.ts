// Hard deletion of one task and the two cloud outboxes. purgeTask removes a
// task for good with everything that hangs on it (attachments, also those of
// its comments, comments, checklist items, tag links), writes its purge
// record, queues the deletion of its files in the cloud and drops the local
// copies nothing refers to any more.
//
// The outboxes, `cloud_deletions` (files to delete in OneDrive or
// SharePoint) and `planner_reference_removals` (links to lift off Planner
// tasks), are local and never logged: the device where the user acted owns
// the clean-up, and the sync engine drains them with its usual retries. A file
// whose attachment came from Planner is never queued: it lies in the plan's
// library and is not ours to delete.
//
// A purge is one write: the rows, the purge record and the cloud outbox land
// together or not at all, and the local files are dropped only after it
// landed.

import { invoke } from "../bridge";
import { dropRecordsOfGoneIn, logPurgedIn } from "./changeLog";
import { nowIso, select } from "./db";
import { newId } from "./structure";
import { Batch, queued, write } from "./writes";

/** A file to delete in the cloud, as read from its attachment row. */
export interface CloudDeletionItem {
  drive_id: string | null;
  item_id: string | null;
  /** The attachment's origin: 'local' for a file this app uploaded, 'planner' for one from a plan. */
  origin: string | null;
  /** The Planner task whose link to the file must be lifted first; null for private files. */
  plannerTaskId: string | null;
  web_url: string | null;
  filename: string | null;
}

/** An attachment row as the purges read it, before its row goes. */
export interface PurgedAttachment {
  id: string;
  drive_id: string | null;
  item_id: string | null;
  web_url: string | null;
  filename: string | null;
  origin: string | null;
  attachable_type: string;
  attachable_id: string;
  planner_task_id: string | null;
}

export interface PurgeTaskOptions {
  /**
   * Leave the task's files in the cloud alone. For a task that left the
   * user's Planner while it still exists there for others: its files and
   * links belong to them.
   */
  keepCloudFiles?: boolean;
}

/**
 * The Planner task id of the task an attachment row `a` belongs to, directly
 * or through its comment; null for other owners and for tasks without a link.
 */
export const ATTACHMENT_PLANNER_TASK_SQL =
  "CASE a.attachable_type " +
  "WHEN 'task' THEN (SELECT pt.planner_task_id FROM tasks pt WHERE pt.id = a.attachable_id) " +
  "WHEN 'comment' THEN (SELECT pt.planner_task_id FROM comments pc JOIN tasks pt ON pt.id = pc.task_id " +
  "WHERE pc.id = a.attachable_id) " +
  "ELSE NULL END";

/** The columns of an attachment row `a` that a purge keeps before the row goes. */
export const PURGED_ATTACHMENT_COLUMNS =
  "a.id, a.drive_id, a.item_id, a.web_url, a.filename, a.origin, a.attachable_type, a.attachable_id, " +
  `${ATTACHMENT_PLANNER_TASK_SQL} AS planner_task_id`;

/** What queueCloudDeletions needs of a purged attachment. */
export function cloudDeletionItem(attachment: PurgedAttachment): CloudDeletionItem {
  return {
    drive_id: attachment.drive_id,
    item_id: attachment.item_id,
    origin: attachment.origin,
    plannerTaskId: attachment.planner_task_id,
    web_url: attachment.web_url,
    filename: attachment.filename,
  };
}

/** The `planner_task_id` of the task the attachment belongs to, directly or through its comment; else null. */
export async function plannerTaskIdOfAttachment(attachment: {
  attachable_type: string;
  attachable_id: string;
}): Promise<string | null> {
  let taskId: string | null = null;
  if (attachment.attachable_type === "task") {
    taskId = attachment.attachable_id;
  } else if (attachment.attachable_type === "comment") {
    const owner = await select<{ task_id: string }>("SELECT task_id FROM comments WHERE id = $1", [
      attachment.attachable_id,
    ]);
    taskId = owner[0]?.task_id ?? null;
  }
  if (taskId === null) return null;
  const rows = await select<{ planner_task_id: string | null }>("SELECT planner_task_id FROM tasks WHERE id = $1", [
    taskId,
  ]);
  return rows[0]?.planner_task_id ?? null;
}

// The file goes into the outbox unless a live attachment row still uses it,
// tested when the statement runs, so after the purge's own deletions. A file
// already queued keeps its row (the no-op update still counts it as queued).
const QUEUE_CLOUD_DELETION =
  "INSERT INTO cloud_deletions (id, drive_id, item_id, planner_task_id, web_url, filename, queued_at) " +
  "SELECT $1, $2, $3, $4, $5, $6, $7 WHERE NOT EXISTS " +
  "(SELECT 1 FROM attachments WHERE drive_id = $2 AND item_id = $3 AND deleted_at IS NULL) " +
  "ON CONFLICT (drive_id, item_id) DO UPDATE SET queued_at = cloud_deletions.queued_at";

/**
 * Adds one outbox row per file to delete in the cloud; returns how many
 * statements it added. Skipped: items without drive or item id, files that
 * came from Planner, and (when the batch runs) files a live attachment row
 * still uses.
 */
export function queueCloudDeletionsIn(batch: Batch, items: readonly CloudDeletionItem[]): number {
  let added = 0;
  for (const item of items) {
    if (!item.drive_id || !item.item_id) continue;
    if (item.origin === "planner") continue;
    batch.add(QUEUE_CLOUD_DELETION, [
      newId(),
      item.drive_id,
      item.item_id,
      item.plannerTaskId,
      item.web_url,
      item.filename,
      nowIso(),
    ]);
    added += 1;
  }
  return added;
}

/**
 * Queues the files to delete in the cloud, as one write, and returns how many
 * were queued (a file already queued counts).
 */
export function queueCloudDeletions(items: readonly CloudDeletionItem[]): Promise<number> {
  return queued(async () => {
    const batch = new Batch();
    queueCloudDeletionsIn(batch, items);
    const results = await batch.commit();
    return results.reduce((sum, result) => sum + result.rowsAffected, 0);
  });
}

/** Queues the removal of one link from a Planner task; a link already queued stays single. */
export function queueReferenceRemovalIn(batch: Batch, plannerTaskId: string, url: string, filename: string | null): void {
  batch.add(
    "INSERT INTO planner_reference_removals (id, planner_task_id, url, filename, queued_at) " +
      "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (planner_task_id, url) DO NOTHING",
    [newId(), plannerTaskId, url, filename, nowIso()],
  );
}

export function queueReferenceRemoval(plannerTaskId: string, url: string, filename: string | null): Promise<void> {
  return write(async (batch) => queueReferenceRemovalIn(batch, plannerTaskId, url, filename));
}

let filesTail: Promise<unknown> = Promise.resolve();

/**
 * Runs `work` alone among the page's users of the attachment files: saving a
 * file and making its row is one such step, reading the list of files to keep
 * and purging the rest another. A purge thus never reads its list between a
 * save and the row that keeps the saved file.
 */
export function withAttachmentFiles<T>(work: () => Promise<T>): Promise<T> {
  const result = filesTail.then(work, work);
  filesTail = result.catch(() => undefined);
  return result;
}

/**
 * Deletes every file of the local attachment store that no attachment row
 * refers to any more (rows in the trash included: they may come back). The
 * native side spares files saved in the last minutes.
 */
export function purgeUnreferencedFiles(): Promise<void> {
  return withAttachmentFiles(async () => {
    const rows = await select<{ cache_path: string }>(
      "SELECT DISTINCT cache_path FROM attachments WHERE cache_path IS NOT NULL",
    );
    await invoke<number>("purge_attachments", { keep: rows.map((row) => row.cache_path) });
  });
}

/**
 * Deletes the task for good with its attachments (its own and its comments'),
 * comments, checklist items and tag links; its completed copies stay without
 * their `repeat_parent_id`. Writes its purge record, queues its cloud files
 * (unless `keepCloudFiles`) and drops local files nothing refers to.
 */
export async function purgeTaskIn(batch: Batch, taskId: string, options: PurgeTaskOptions = {}): Promise<void> {
  const attachments = await select<PurgedAttachment>(
    `SELECT ${PURGED_ATTACHMENT_COLUMNS} FROM attachments a ` +
      "WHERE (a.attachable_type = 'task' AND a.attachable_id = $1) " +
      "OR (a.attachable_type = 'comment' AND a.attachable_id IN (SELECT c.id FROM comments c WHERE c.task_id = $1)) " +
      "ORDER BY a.sort_index, a.id",
    [taskId],
  );
  batch.add(
    "DELETE FROM attachments WHERE (attachable_type = 'task' AND attachable_id = $1) " +
      "OR (attachable_type = 'comment' AND attachable_id IN (SELECT id FROM comments WHERE task_id = $1))",
    [taskId],
  );
  if (!options.keepCloudFiles) queueCloudDeletionsIn(batch, attachments.map(cloudDeletionItem));
  batch.add("DELETE FROM comments WHERE task_id = $1", [taskId]);
  batch.add("DELETE FROM checklist_items WHERE task_id = $1", [taskId]);
  batch.add("DELETE FROM task_tags WHERE task_id = $1", [taskId]);
  batch.add("UPDATE tasks SET repeat_parent_id = NULL WHERE repeat_parent_id = $1", [taskId]);
  batch.add("DELETE FROM tasks WHERE id = $1", [taskId]);
  await forgetChildrenIn(batch, [taskId], attachments.map((a) => a.id));
  await logPurgedIn(batch, "task", taskId, { shared: await sharedTaskIds([taskId]) });
  if (!batch.afterCommit.includes(purgeUnreferencedFiles)) batch.afterCommit.push(purgeUnreferencedFiles);
}

/**
 * Of the tasks, those another device may make under the same id without
 * hearing of this one: a capture's task (its id came with the capture, which
 * every device fetches) and a completed copy of one. Derived ids are
 * recognised by their layout.
 */
export async function sharedTaskIds(taskIds: readonly string[]): Promise<Set<string>> {
  const rows = await select<{ id: string }>(
    "SELECT id FROM tasks WHERE id IN (SELECT value FROM json_each($1)) AND origin = 'local' AND source_type IS NOT NULL",
    [JSON.stringify(taskIds)],
  );
  return new Set(rows.map((row) => row.id));
}

/**
 * The queued records of what goes with purged tasks (their comments,
 * checklist items and attachments, also those of their comments) are
 * dropped: every device deletes those rows with the task, and what never
 * left this device must not leave it now.
 */
export async function forgetChildrenIn(batch: Batch, taskIds: readonly string[], attachmentIds: readonly string[]): Promise<void> {
  const list = JSON.stringify(taskIds);
  const ids = async (query: string) => (await select<{ id: string }>(query, [list])).map((row) => row.id);
  const comments = await ids("SELECT id FROM comments WHERE task_id IN (SELECT value FROM json_each($1))");
  const items = await ids("SELECT id FROM checklist_items WHERE task_id IN (SELECT value FROM json_each($1))");
  await dropRecordsOfGoneIn(batch, "comment", comments);
  await dropRecordsOfGoneIn(batch, "checklist_item", items);
  await dropRecordsOfGoneIn(batch, "attachment", attachmentIds);
}

/** purgeTaskIn as a write of its own; the local files go once it has landed. */
export function purgeTask(taskId: string, options: PurgeTaskOptions = {}): Promise<void> {
  return write((batch) => purgeTaskIn(batch, taskId, options));
}
