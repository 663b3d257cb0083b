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
// No transaction: rows go children first, so an interrupted purge leaves a
// task without some of its children, never children without their task, and
// running it again finishes the job. Cloud files are queued as soon as their
// attachment rows are gone, before anything else can fail and long before the
// local files are touched, so no failure loses the cloud clean-up.

import { invoke } from "../bridge";
import { logPurged } from "./changeLog";
import { nowIso, select, run } from "./db";
import { newId } from "./structure";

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

/**
 * Queues one outbox row per file to delete in the cloud and returns how many
 * were queued (a file already queued counts). Skipped: items without drive or
 * item id, files that came from Planner, and files a live attachment row still
 * uses.
 */
export async function queueCloudDeletions(items: readonly CloudDeletionItem[]): Promise<number> {
  let queued = 0;
  for (const item of items) {
    if (!item.drive_id || !item.item_id) continue;
    if (item.origin === "planner") continue;
    const inUse = await select(
      "SELECT 1 AS used FROM attachments WHERE drive_id = $1 AND item_id = $2 AND deleted_at IS NULL LIMIT 1",
      [item.drive_id, item.item_id],
    );
    if (inUse.length > 0) continue;
    await run(
      "INSERT INTO cloud_deletions (id, drive_id, item_id, planner_task_id, web_url, filename, queued_at) " +
        "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (drive_id, item_id) DO NOTHING",
      [newId(), item.drive_id, item.item_id, item.plannerTaskId, item.web_url, item.filename, nowIso()],
    );
    queued += 1;
  }
  return queued;
}

/** Queues the removal of one link from a Planner task; a link already queued stays single. */
export async function queueReferenceRemoval(
  plannerTaskId: string,
  url: string,
  filename: string | null,
): Promise<void> {
  await run(
    "INSERT INTO planner_reference_removals (id, planner_task_id, url, filename, queued_at) " +
      "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (planner_task_id, url) DO NOTHING",
    [newId(), plannerTaskId, url, filename, nowIso()],
  );
}

/**
 * Deletes every file of the local attachment store that no attachment row
 * refers to any more (rows in the trash included: they may come back). The
 * native side spares files saved in the last minutes.
 */
export async function purgeUnreferencedFiles(): Promise<void> {
  const rows = await select<{ cache_path: string }>(
    "SELECT DISTINCT cache_path FROM attachments WHERE cache_path IS NOT NULL",
  );
  await invoke<number>("purge_attachments", { keep: rows.map((row) => row.cache_path) });
}

/**
 * Deletes the task for good with its attachments (its own and its comments'),
 * comments, checklist items and tag links; its completed copies stay without
 * their `repeat_parent_id`. Writes its purge record, queues its cloud files
 * (unless `keepCloudFiles`) and drops local files nothing refers to.
 */
export async function purgeTask(taskId: string, options: PurgeTaskOptions = {}): Promise<void> {
  const attachments = await select<PurgedAttachment>(
    `SELECT ${PURGED_ATTACHMENT_COLUMNS} FROM attachments a ` +
      "WHERE (a.attachable_type = 'task' AND a.attachable_id = $1) " +
      "OR (a.attachable_type = 'comment' AND a.attachable_id IN (SELECT c.id FROM comments c WHERE c.task_id = $1)) " +
      "ORDER BY a.sort_index, a.id",
    [taskId],
  );
  await run(
    "DELETE FROM attachments WHERE (attachable_type = 'task' AND attachable_id = $1) " +
      "OR (attachable_type = 'comment' AND attachable_id IN (SELECT id FROM comments WHERE task_id = $1))",
    [taskId],
  );
  // The cloud clean-up is queued as soon as the attachment rows are gone, so
  // that nothing failing later can lose it: a purge run again after a failure
  // no longer sees these rows.
  if (!options.keepCloudFiles) await queueCloudDeletions(attachments.map(cloudDeletionItem));
  await run("DELETE FROM comments WHERE task_id = $1", [taskId]);
  await run("DELETE FROM checklist_items WHERE task_id = $1", [taskId]);
  await run("DELETE FROM task_tags WHERE task_id = $1", [taskId]);
  await run("UPDATE tasks SET repeat_parent_id = NULL WHERE repeat_parent_id = $1", [taskId]);
  await run("DELETE FROM tasks WHERE id = $1", [taskId]);
  await logPurged("task", taskId);
  await purgeUnreferencedFiles();
}
