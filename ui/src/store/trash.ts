// The trash: putting a task there, bringing tasks, projects and areas back,
// and emptying it, which deletes every soft-deleted row for good with what
// hangs on it, tells the other devices (purge records), queues the deletion
// of the files in the cloud and drops the local copies of the files.
//
// A task or heading whose `deleted_at` equals its project's went to the trash
// together with the project and comes back with it. Nothing leaves the trash
// by age. The listing itself is loadTrashItems in views.ts.
//
// Each operation but the emptying is one write. Emptying reads which rows are
// in the trash when it starts, then deletes them by id in a series of writes
// of a hundred tasks each, every one with its purge records and cloud
// outbox (see emptyTrash).

import type { EntityType, SyncTable } from "../data/types";
import { logPurgedAllIn } from "./changeLog";
import { nowIso, select } from "./db";
import {
  cloudDeletionItem,
  forgetChildrenIn,
  PURGED_ATTACHMENT_COLUMNS,
  purgeUnreferencedFiles,
  queueCloudDeletionsIn,
  type PurgedAttachment,
  sharedTaskIds,
} from "./purge";
import { ensurePlannerCreatedIn, setFieldOfRowsIn, updateRowIn } from "./structure";
import { patchTask, patchTaskIn } from "./tasks";
import { addForIds, type Batch, queued, write } from "./writes";

/** Puts the task in the trash, recorded like any task write. */
export async function trashTask(taskId: string): Promise<void> {
  await patchTask(taskId, { deleted_at: nowIso() });
}

/**
 * Brings the task back. It keeps its project only while that is live, and its
 * heading only while project and heading are both live; otherwise it comes
 * back without them. An id that names no task does nothing.
 */
export function restoreTask(taskId: string): Promise<void> {
  return write((batch) => restoreTaskIn(batch, taskId));
}

async function restoreTaskIn(batch: Batch, taskId: string): Promise<void> {
  const found = await select<{ project_id: string | null; heading_id: string | null }>(
    "SELECT project_id, heading_id FROM tasks WHERE id = $1",
    [taskId],
  );
  const task = found[0];
  if (task === undefined) return;
  const projectAlive =
    task.project_id === null ||
    (await select("SELECT 1 AS live FROM projects WHERE id = $1 AND deleted_at IS NULL", [task.project_id])).length > 0;
  const headingAlive =
    projectAlive &&
    (task.heading_id === null ||
      (await select("SELECT 1 AS live FROM headings WHERE id = $1 AND deleted_at IS NULL", [task.heading_id])).length >
        0);
  await patchTaskIn(batch, taskId, {
    deleted_at: null,
    project_id: projectAlive ? task.project_id : null,
    heading_id: headingAlive ? task.heading_id : null,
  });
}

/**
 * Brings the project back with the tasks and headings trashed together with
 * it; those trashed earlier stay in the trash. An area that is not live any
 * more is cleared. A project that does not exist or is not in the trash is
 * left alone.
 */
export function restoreProject(projectId: string): Promise<void> {
  return write((batch) => restoreProjectIn(batch, projectId));
}

async function restoreProjectIn(batch: Batch, projectId: string): Promise<void> {
  const found = await select<{ deleted_at: string | null; area_id: string | null }>(
    "SELECT deleted_at, area_id FROM projects WHERE id = $1",
    [projectId],
  );
  const project = found[0];
  if (project === undefined || project.deleted_at === null) return;
  const at = nowIso();

  const tasks = await select<{ id: string; planner_task_id: string | null }>(
    "SELECT id, planner_task_id FROM tasks WHERE project_id = $1 AND deleted_at = $2 ORDER BY sort_index, id",
    [projectId, project.deleted_at],
  );
  const headings = await select<{ id: string }>(
    "SELECT id FROM headings WHERE project_id = $1 AND deleted_at = $2 ORDER BY sort_index, id",
    [projectId, project.deleted_at],
  );
  await ensurePlannerCreatedIn(batch, tasks);
  await setFieldOfRowsIn(batch, "task", tasks.map((t) => t.id), "deleted_at", null, at);
  await setFieldOfRowsIn(batch, "heading", headings.map((h) => h.id), "deleted_at", null, at);

  const columns: Record<string, unknown> = { deleted_at: null };
  if (project.area_id !== null) {
    const area = await select("SELECT 1 AS live FROM areas WHERE id = $1 AND deleted_at IS NULL", [project.area_id]);
    if (area.length === 0) columns["area_id"] = null;
  }
  await updateRowIn(batch, "projects", projectId, columns);
}

/** Brings the area back alone; its projects were never trashed with it. */
export function restoreArea(areaId: string): Promise<void> {
  return write((batch) => updateRowIn(batch, "areas", areaId, { deleted_at: null }));
}

// ---------------------------------------------------------------------------
// Emptying the trash
// ---------------------------------------------------------------------------

/** Trashed tasks per write of an emptying. */
export const EMPTYING_BATCH = 100;

// What is in the trash when the emptying starts. Rows that reach the trash
// while it runs stay there until the next emptying; each write reads again
// which of its rows are still in the trash, so a row brought back meanwhile
// stays too.
interface Trash {
  tasks: string[];
  headings: string[];
  projects: string[];
  areas: string[];
  /** Comments, checklist items and attachments in the trash, of any owner. */
  comments: string[];
  items: string[];
  attachments: string[];
}

const IN_LIST = (n: number) => `IN (SELECT value FROM json_each($${n}))`;

const ids = async (query: string, values: readonly unknown[] = []): Promise<string[]> =>
  (await select<{ id: string }>(query, values)).map((r) => r.id);

async function readTrash(): Promise<Trash> {
  const trashed = (table: string) => ids(`SELECT id FROM ${table} WHERE deleted_at IS NOT NULL ORDER BY id`);
  const [tasks, headings, projects, areas, comments, items, attachments] = await Promise.all(
    ["tasks", "headings", "projects", "areas", "comments", "checklist_items", "attachments"].map(trashed),
  );
  return {
    tasks: tasks!,
    headings: headings!,
    projects: projects!,
    areas: areas!,
    comments: comments!,
    items: items!,
    attachments: attachments!,
  };
}

function deleteByIdsIn(batch: Batch, table: SyncTable | "task_tags", column: string, list: readonly string[]): void {
  addForIds(batch, list, [], (placeholders) => `DELETE FROM ${table} WHERE ${column} IN (${placeholders})`);
}

/** `UPDATE table SET column = NULL` for the rows pointing at one of `list`. */
function clearPointersIn(batch: Batch, table: "tasks" | "projects", column: string, list: readonly string[]): void {
  addForIds(batch, list, [], (placeholders) => `UPDATE ${table} SET ${column} = NULL WHERE ${column} IN (${placeholders})`);
}

/** The attachment rows `where` names, as a purge keeps them, with whether each was in the trash. */
function purgedAttachments(where: string, values: readonly unknown[]): Promise<(PurgedAttachment & { deleted: number })[]> {
  return select<PurgedAttachment & { deleted: number }>(
    `SELECT ${PURGED_ATTACHMENT_COLUMNS}, a.deleted_at IS NOT NULL AS deleted FROM attachments a WHERE ${where} ` +
      "ORDER BY a.id",
    values,
  );
}

/**
 * Deletes the attachments for good with their cloud files queued, and writes
 * the purge records of those that were in the trash; the local files go once
 * the write has landed.
 */
function purgeAttachmentsIn(batch: Batch, attachments: readonly (PurgedAttachment & { deleted: number })[]): void {
  deleteByIdsIn(batch, "attachments", "id", attachments.map((a) => a.id));
  queueCloudDeletionsIn(batch, attachments.map(cloudDeletionItem));
  if (attachments.length > 0 && !batch.afterCommit.includes(purgeUnreferencedFiles)) {
    batch.afterCommit.push(purgeUnreferencedFiles);
  }
}

/**
 * One write of an emptying: those of `candidates` that are still in the
 * trash, deleted for good with everything that hangs on them (their comments,
 * checklist items, tag links, their own and their comments' attachments),
 * their completed copies keeping no pointer at them, with the purge records
 * of the tasks and of the comments and attachments that were in the trash.
 */
async function emptyTasksIn(batch: Batch, candidates: readonly string[]): Promise<void> {
  const tasks = await ids(
    `SELECT id FROM tasks WHERE deleted_at IS NOT NULL AND id ${IN_LIST(1)} ORDER BY id`,
    [JSON.stringify(candidates)],
  );
  if (tasks.length === 0) return;
  const taskList = JSON.stringify(tasks);
  const comments = await select<{ id: string; deleted: number }>(
    `SELECT id, deleted_at IS NOT NULL AS deleted FROM comments WHERE task_id ${IN_LIST(1)} ORDER BY id`,
    [taskList],
  );
  const items = await ids(`SELECT id FROM checklist_items WHERE task_id ${IN_LIST(1)} ORDER BY id`, [taskList]);
  const attachments = await purgedAttachments(
    `(a.attachable_type = 'task' AND a.attachable_id ${IN_LIST(1)}) ` +
      `OR (a.attachable_type = 'comment' AND a.attachable_id ${IN_LIST(2)})`,
    [taskList, JSON.stringify(comments.map((c) => c.id))],
  );

  clearPointersIn(batch, "tasks", "repeat_parent_id", tasks);
  purgeAttachmentsIn(batch, attachments);
  deleteByIdsIn(batch, "comments", "id", comments.map((c) => c.id));
  deleteByIdsIn(batch, "checklist_items", "id", items);
  deleteByIdsIn(batch, "task_tags", "task_id", tasks);
  deleteByIdsIn(batch, "tasks", "id", tasks);
  const shared = await sharedTaskIds(tasks);
  await logPurgedAllIn(batch, "attachment", attachments.filter((a) => a.deleted).map((a) => a.id));
  await logPurgedAllIn(batch, "comment", comments.filter((c) => c.deleted).map((c) => c.id));
  await forgetChildrenIn(batch, tasks, attachments.map((a) => a.id));
  await logPurgedAllIn(batch, "task", tasks, { shared });
}

/**
 * The last write of an emptying: the headings, projects and areas of `trash`
 * that are still in the trash, a live heading under such a project with it
 * (it arrived from another device after the project was trashed here: a
 * heading cannot outlive its project); the comments, checklist items and
 * attachments still in the trash, and the attachments of what goes. Rows that
 * stay lose their pointers at rows about to go, also a task trashed after the
 * emptying began, so no reference is left dangling; that is not recorded:
 * every device does the same when it applies the purge records.
 */
async function emptyContainersIn(batch: Batch, trash: Trash): Promise<void> {
  const stillTrashed = (table: string, list: readonly string[]) =>
    ids(`SELECT id FROM ${table} WHERE deleted_at IS NOT NULL AND id ${IN_LIST(1)} ORDER BY id`, [JSON.stringify(list)]);
  const projects = await stillTrashed("projects", trash.projects);
  const areas = await stillTrashed("areas", trash.areas);
  const headings = await ids(
    `SELECT id FROM headings WHERE (deleted_at IS NOT NULL AND id ${IN_LIST(1)}) OR project_id ${IN_LIST(2)} ` +
      "ORDER BY deleted_at IS NULL, id",
    [JSON.stringify(trash.headings), JSON.stringify(projects)],
  );
  const comments = await stillTrashed("comments", trash.comments);
  const items = await stillTrashed("checklist_items", trash.items);
  const attachments = await purgedAttachments(
    `(a.deleted_at IS NOT NULL AND a.id ${IN_LIST(1)}) ` +
      `OR (a.attachable_type = 'project' AND a.attachable_id ${IN_LIST(2)}) ` +
      `OR (a.attachable_type = 'heading' AND a.attachable_id ${IN_LIST(3)}) ` +
      `OR (a.attachable_type = 'comment' AND a.attachable_id ${IN_LIST(4)})`,
    [trash.attachments, projects, headings, comments].map((list) => JSON.stringify(list)),
  );

  for (const [column, list] of [
    ["heading_id", headings],
    ["project_id", projects],
    ["area_id", areas],
  ] as const) {
    clearPointersIn(batch, "tasks", column, list);
  }
  clearPointersIn(batch, "projects", "area_id", areas);

  purgeAttachmentsIn(batch, attachments);
  deleteByIdsIn(batch, "comments", "id", comments);
  deleteByIdsIn(batch, "checklist_items", "id", items);
  deleteByIdsIn(batch, "headings", "id", headings);
  deleteByIdsIn(batch, "projects", "id", projects);
  deleteByIdsIn(batch, "areas", "id", areas);

  const purged: [EntityType, readonly string[]][] = [
    ["heading", headings],
    ["project", projects],
    ["area", areas],
    ["attachment", attachments.filter((a) => a.deleted).map((a) => a.id)],
    ["comment", comments],
  ];
  for (const [entity, list] of purged) await logPurgedAllIn(batch, entity, list);
  if (!batch.afterCommit.includes(purgeUnreferencedFiles)) batch.afterCommit.push(purgeUnreferencedFiles);
}

/**
 * Deletes for good everything in the trash: trashed tasks, headings, projects
 * and areas, soft-deleted attachments, comments and checklist items, and
 * whatever hangs on them. Deleted tags and filters stay.
 *
 * The tasks go EMPTYING_BATCH at a time, each batch a write of its own with
 * its purge records and cloud outbox, then the rest in one last write; the
 * other window's writes and the page's own wait for one batch at most, never
 * for the whole emptying. An emptying that stops midway (a failed write, the
 * program ended) leaves what it emptied emptied and the rest in the trash,
 * never half of a task; emptying again finishes it.
 */
export async function emptyTrash(): Promise<void> {
  const trash = await queued(readTrash);
  for (let start = 0; start < trash.tasks.length; start += EMPTYING_BATCH) {
    const candidates = trash.tasks.slice(start, start + EMPTYING_BATCH);
    await write((batch) => emptyTasksIn(batch, candidates));
  }
  await write((batch) => emptyContainersIn(batch, trash));
}
