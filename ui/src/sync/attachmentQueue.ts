// The attachment cloud pass: carries what the attachment records wrote
// locally into the cloud. One pass lifts the links waiting in
// `planner_reference_removals`, deletes the files waiting in
// `cloud_deletions`, then uploads up to ten waiting files: into the user's
// OneDrive app folder, or, for a task of a group's Planner plan (and that
// task's comments), into the folder "Vimra" of the group's library, where the
// file is also hung on the Planner task as a link. Each row fails alone and is
// tried again in the following pass.
//
// A pass runs inside the sync lock, so two passes never overlap; the user may
// attach and remove files meanwhile. A row removed after the pass read its
// list is not uploaded; one removed while its upload ran gets its file queued
// for deletion along with the location.

import type { AttachableType } from "../store/attachments";
import { logChangesIn } from "../store/changeLog";
import { nowIso, select } from "../store/db";
import { queueCloudDeletionsIn } from "../store/purge";
import { newId } from "../store/structure";
import { type Batch, write } from "../store/writes";
import {
  announceUploadEnded,
  attachmentFileExists,
  dropPlannerAttachment,
  insertPlannerAttachment,
  listTaskAttachmentLinks,
} from "./attachments";
import { APP_FOLDER_ROOT, deleteDriveItem, DRIVE_FOLDER_NAME, groupDriveRoot } from "./graph";
import { driveIdOfRoot, ensureDriveFolder, resolveSharedLink, uploadFileName, uploadToDrive } from "./graphDrive";
import { addTaskReference, groupIdOfPlan, planIdOfTask, removeTaskReference } from "./graphPlanner";

/** Rows of each outbox, and waiting uploads, handled in one pass. */
export const ATTACHMENT_BATCH = 10;

export interface AttachmentQueueReport {
  /** Attachments that reached "synced" in this pass. */
  uploaded: number;
  /** Waiting attachments whose file this device no longer has. */
  markedRemote: number;
  /** Outbox rows handled, both outboxes together. */
  deleted: number;
  /** One text per failed row. */
  errors: string[];
}

/** Where one attachment goes. */
export interface UploadTarget {
  storage: "onedrive" | "sharepoint";
  root: string;
  mapp: readonly string[];
  plannerTaskId: string | null;
}

const PRIVATE_TARGET: UploadTarget = { storage: "onedrive", root: APP_FOLDER_ROOT, mapp: [], plannerTaskId: null };

const NO_ADDRESS_TEXT = "Graph gav ingen adress till filen, så länken kunde inte läggas på uppgiften.";

function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/**
 * An asynchronous lookup asked at most once per key: later calls share the
 * first call's answer; a failure is forgotten, so the next call asks again.
 */
export function memoAsync<T>(lookup: (key: string) => Promise<T>): (key: string) => Promise<T> {
  const known = new Map<string, Promise<T>>();
  return (key) => {
    const cached = known.get(key);
    if (cached) return cached;
    const asked = lookup(key);
    known.set(key, asked);
    asked.catch(() => {
      if (known.get(key) === asked) known.delete(key);
    });
    return asked;
  };
}

interface PassCaches {
  planOf: (plannerTaskId: string) => Promise<string | null>;
  groupOf: (planId: string) => Promise<string | null>;
  driveOf: (root: string) => Promise<string>;
  folders: Set<string>;
}

function newCaches(): PassCaches {
  return {
    planOf: memoAsync(planIdOfTask),
    groupOf: memoAsync(groupIdOfPlan),
    driveOf: memoAsync(driveIdOfRoot),
    folders: new Set(),
  };
}

// ---------------------------------------------------------------------------
// The outboxes
// ---------------------------------------------------------------------------

interface ReferenceRemoval {
  id: string;
  planner_task_id: string;
  url: string;
  filename: string | null;
}

interface CloudDeletion {
  id: string;
  drive_id: string;
  item_id: string;
  planner_task_id: string | null;
  web_url: string | null;
  filename: string | null;
}

async function deleteOutboxRow(table: "planner_reference_removals" | "cloud_deletions", id: string): Promise<void> {
  await write(async (batch) => batch.add(`DELETE FROM ${table} WHERE id = $1`, [id]));
}

/** Lifts the queued links off their Planner tasks; returns how many rows it handled. */
async function drainReferenceRemovals(errors: string[]): Promise<number> {
  const rows = await select<ReferenceRemoval>(
    "SELECT id, planner_task_id, url, filename FROM planner_reference_removals ORDER BY queued_at, id LIMIT $1",
    [ATTACHMENT_BATCH],
  );
  let handled = 0;
  for (const row of rows) {
    try {
      await removeTaskReference(row.planner_task_id, row.url);
      await deleteOutboxRow("planner_reference_removals", row.id);
      handled += 1;
    } catch (failure) {
      errors.push(`Kunde inte ta bort länken till ${row.filename ? row.filename : "bilagan"}: ${errorText(failure)}`);
    }
  }
  return handled;
}

/** Deletes the queued files in the cloud, each link lifted first; returns how many rows it handled. */
async function drainCloudDeletions(errors: string[]): Promise<number> {
  const rows = await select<CloudDeletion>(
    "SELECT id, drive_id, item_id, planner_task_id, web_url, filename FROM cloud_deletions " +
      "ORDER BY queued_at, id LIMIT $1",
    [ATTACHMENT_BATCH],
  );
  let handled = 0;
  for (const row of rows) {
    try {
      if (row.planner_task_id && row.web_url) await removeTaskReference(row.planner_task_id, row.web_url);
      await deleteDriveItem(row.drive_id, row.item_id);
      await deleteOutboxRow("cloud_deletions", row.id);
      handled += 1;
    } catch (failure) {
      errors.push(`Kunde inte ta bort ${row.filename ? row.filename : "bilagan"} ur molnet: ${errorText(failure)}`);
    }
  }
  return handled;
}

/** The links still waiting to be lifted off that Planner task, each once. */
export async function pendingReferenceUrls(plannerTaskId: string): Promise<string[]> {
  const rows = await select<{ url: string | null }>(
    "SELECT url FROM planner_reference_removals WHERE planner_task_id = $1 " +
      "UNION ALL SELECT web_url FROM cloud_deletions WHERE planner_task_id = $1",
    [plannerTaskId],
  );
  const urls: string[] = [];
  for (const { url } of rows) if (url && !urls.includes(url)) urls.push(url);
  return urls;
}

// ---------------------------------------------------------------------------
// Uploads
// ---------------------------------------------------------------------------

interface WaitingUpload {
  id: string;
  filename: string;
  sha256: string | null;
  cache_path: string | null;
  attachable_type: AttachableType;
  attachable_id: string;
  storage: UploadTarget["storage"] | null;
  drive_id: string | null;
  item_id: string | null;
  web_url: string | null;
}

interface CloudLocation {
  drive_id: string;
  item_id: string;
  web_url: string;
}

/** The file no longer waits: its new state is stored, and lists on screen are told. */
async function setCacheState(id: string, state: "synced" | "not_downloaded"): Promise<void> {
  await write(async (batch) => batch.add("UPDATE attachments SET cache_state = $1 WHERE id = $2", [state, id]));
  announceUploadEnded(id);
}

/** Where an attachment goes: its group's library when its task lies in a group's plan, else the app folder. */
export async function uploadTargetFor(
  row: Pick<WaitingUpload, "attachable_type" | "attachable_id">,
  caches: PassCaches = newCaches(),
): Promise<UploadTarget> {
  let taskId: string | null = null;
  if (row.attachable_type === "task") taskId = row.attachable_id;
  else if (row.attachable_type === "comment") {
    const owner = await select<{ task_id: string }>("SELECT task_id FROM comments WHERE id = $1", [row.attachable_id]);
    taskId = owner[0]?.task_id ?? null;
  }
  if (taskId === null) return PRIVATE_TARGET;
  const task = await select<{ planner_task_id: string | null }>("SELECT planner_task_id FROM tasks WHERE id = $1", [
    taskId,
  ]);
  const plannerTaskId = task[0]?.planner_task_id ?? null;
  if (!plannerTaskId) return PRIVATE_TARGET;
  const planId = await caches.planOf(plannerTaskId);
  if (!planId) return PRIVATE_TARGET;
  const groupId = await caches.groupOf(planId);
  if (!groupId) return PRIVATE_TARGET;
  return { storage: "sharepoint", root: groupDriveRoot(groupId), mapp: [DRIVE_FOLDER_NAME], plannerTaskId };
}

/** The location of a live row with the same content already uploaded to the target's drive, or null. */
async function findUploadedTwin(row: WaitingUpload, target: UploadTarget, caches: PassCaches): Promise<CloudLocation | null> {
  if (!row.sha256) return null;
  const twins = await select<CloudLocation & { drive_id: string | null; web_url: string | null }>(
    "SELECT drive_id, item_id, web_url FROM attachments WHERE id <> $1 AND deleted_at IS NULL " +
      "AND sha256 = $2 AND storage = $3 AND item_id IS NOT NULL ORDER BY created_at, id",
    [row.id, row.sha256, target.storage],
  );
  if (twins.length === 0) return null;
  const driveId = await caches.driveOf(target.root);
  const twin = twins.find((t) => t.drive_id === driveId && t.web_url);
  return twin ? { drive_id: twin.drive_id!, item_id: twin.item_id, web_url: twin.web_url! } : null;
}

async function uploadNewFile(row: WaitingUpload, target: UploadTarget, caches: PassCaches): Promise<CloudLocation> {
  for (const folder of target.mapp) {
    const key = `${target.root}\u0000${folder}`;
    if (caches.folders.has(key)) continue;
    await ensureDriveFolder(target.root, folder);
    caches.folders.add(key);
  }
  const ref = await uploadToDrive(target.root, [...target.mapp, uploadFileName(row.id, row.filename)], row.cache_path!);
  return { drive_id: ref.drive_id, item_id: ref.item_id, web_url: ref.web_url };
}

/**
 * The file now has a live row again: a deletion queued for it meanwhile (its
 * twin was removed after the pass found it) is taken back. The twin's link on
 * another Planner task is still lifted.
 */
function keepSharedFileIn(
  batch: Batch,
  location: { drive_id: string | null; item_id: string },
  plannerTaskId: string | null,
): void {
  if (!location.drive_id) return;
  batch.add(
    "INSERT INTO planner_reference_removals (id, planner_task_id, url, filename, queued_at) " +
      "SELECT $1, planner_task_id, web_url, filename, queued_at FROM cloud_deletions " +
      "WHERE drive_id = $2 AND item_id = $3 AND planner_task_id IS NOT NULL AND web_url IS NOT NULL " +
      "AND planner_task_id IS NOT $4 ON CONFLICT (planner_task_id, url) DO NOTHING",
    [newId(), location.drive_id, location.item_id, plannerTaskId],
  );
  batch.add("DELETE FROM cloud_deletions WHERE drive_id = $1 AND item_id = $2", [location.drive_id, location.item_id]);
}

/**
 * Stores where the file now lies, logged so that the other devices learn it,
 * and marks a posted comment for Planner when the file went to a library.
 * Answers false when the row was removed, or deleted for good with its owner,
 * while its file went up: the file is then queued for deletion right away,
 * and a row that is gone gets nothing written or logged.
 */
function storeCloudLocation(row: WaitingUpload, target: UploadTarget, location: CloudLocation): Promise<boolean> {
  return write(async (batch) => {
    const now = nowIso();
    const fields = {
      storage: target.storage,
      drive_id: location.drive_id || null,
      item_id: location.item_id,
      web_url: location.web_url || null,
    };
    const current = await select<{ deleted_at: string | null }>("SELECT deleted_at FROM attachments WHERE id = $1", [
      row.id,
    ]);
    if (current.length === 0) {
      queueCloudDeletionsIn(batch, [
        { ...fields, origin: "local", plannerTaskId: target.plannerTaskId, filename: row.filename },
      ]);
      return false;
    }
    batch.add(
      "UPDATE attachments SET storage = $1, drive_id = $2, item_id = $3, web_url = $4, updated_at = $5 WHERE id = $6",
      [fields.storage, fields.drive_id, fields.item_id, fields.web_url, now, row.id],
    );
    await logChangesIn(batch, "attachment", row.id, fields);
    if (current[0]!.deleted_at) {
      queueCloudDeletionsIn(batch, [
        { ...fields, origin: "local", plannerTaskId: target.plannerTaskId, filename: row.filename },
      ]);
      return false;
    }
    keepSharedFileIn(batch, fields, target.plannerTaskId);
    if (row.attachable_type === "comment" && target.storage === "sharepoint") {
      batch.add(
        "UPDATE comments SET planner_dirty = 1 WHERE id = $1 AND planner_post_id IS NOT NULL AND deleted_at IS NULL",
        [row.attachable_id],
      );
    }
    return true;
  });
}

async function isRemoved(id: string): Promise<boolean> {
  const rows = await select<{ deleted_at: string | null }>("SELECT deleted_at FROM attachments WHERE id = $1", [id]);
  return rows.length === 0 || rows[0]!.deleted_at !== null;
}

type UploadOutcome = "uploaded" | "remote" | "removed";

/** Takes one waiting file to the cloud, or learns that it is not on this device. */
async function uploadAttachment(row: WaitingUpload, caches: PassCaches): Promise<UploadOutcome> {
  if (!row.cache_path || !(await attachmentFileExists(row.cache_path))) {
    await setCacheState(row.id, "not_downloaded");
    return "remote";
  }
  const target = await uploadTargetFor(row, caches);
  // Removed after the pass read its list: nothing goes up, and a file already
  // placed (its link still to add) gets no link; its removal queued the file.
  if (await isRemoved(row.id)) return "removed";
  let webUrl = row.web_url;
  if (!row.item_id) {
    const location = (await findUploadedTwin(row, target, caches)) ?? (await uploadNewFile(row, target, caches));
    if (!(await storeCloudLocation(row, target, location))) return "removed";
    webUrl = location.web_url || null;
  }
  if (target.plannerTaskId) {
    if (!webUrl) throw new Error(NO_ADDRESS_TEXT);
    await addTaskReference(target.plannerTaskId, webUrl, row.filename);
  }
  await setCacheState(row.id, "synced");
  return "uploaded";
}

/**
 * One pass: the link removals, the cloud deletions, then up to ten waiting
 * uploads, oldest first. Never fails for one row: each failure is a text of
 * the report.
 */
export async function runAttachmentQueue(): Promise<AttachmentQueueReport> {
  const report: AttachmentQueueReport = { uploaded: 0, markedRemote: 0, deleted: 0, errors: [] };
  const waiting = await select<WaitingUpload>(
    "SELECT id, filename, sha256, cache_path, attachable_type, attachable_id, storage, drive_id, item_id, web_url " +
      "FROM attachments WHERE cache_state = 'pending_upload' AND deleted_at IS NULL ORDER BY created_at, id LIMIT $1",
    [ATTACHMENT_BATCH],
  );
  report.deleted += await drainReferenceRemovals(report.errors);
  report.deleted += await drainCloudDeletions(report.errors);
  if (waiting.length === 0) return report;
  const caches = newCaches();
  for (const row of waiting) {
    try {
      const outcome = await uploadAttachment(row, caches);
      if (outcome === "uploaded") report.uploaded += 1;
      else if (outcome === "remote") report.markedRemote += 1;
    } catch (failure) {
      report.errors.push(`${row.filename}: ${errorText(failure)}`);
    }
  }
  return report;
}

/** The attachment step's pass, for the sync orchestration. */
export const runAttachmentCloudPass = runAttachmentQueue;

/**
 * What the Planner task sync asks of the attachments: the links a task
 * already has, making and dropping links of origin planner, the links still
 * waiting to be lifted, and the file behind a shared link.
 */
export const plannerAttachmentRecords = {
  listTaskAttachmentLinks,
  insertPlannerAttachment,
  dropPlannerAttachment,
  pendingReferenceUrls,
  resolveSharedLink,
};
