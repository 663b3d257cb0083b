// The trash: putting a task there, bringing tasks, projects and areas back,
// and emptying it, which deletes every soft-deleted row for good with what
// hangs on it, tells the other devices (purge records), queues the deletion
// of the files in the cloud and drops the local copies of the files.
//
// A task or heading whose `deleted_at` equals its project's went to the trash
// together with the project and comes back with it. Nothing leaves the trash
// by age. The listing itself is loadTrashItems in views.ts.
//
// No transaction. Emptying clears every surviving pointer at a doomed row,
// then deletes children before parents, so each statement leaves the
// database consistent and a failed run can simply be run again: it finds
// what is left in the trash by the same tests. The cloud files are queued
// right after the attachment rows are gone, ahead of everything else that
// could fail; a failing deletion still writes the purge records of the rows
// already gone before the error reaches the caller.

import type { EntityType } from "../data/types";
import { ENTITY_TABLES, logChanges, logPurged } from "./changeLog";
import { nowIso, select, run } from "./db";
import { ensureCreatedLogged } from "./plannerChanges";
import {
  cloudDeletionItem,
  PURGED_ATTACHMENT_COLUMNS,
  purgeUnreferencedFiles,
  queueCloudDeletions,
  type PurgedAttachment,
} from "./purge";
import { updateRow } from "./structure";
import { patchTask } from "./tasks";

/** Puts the task in the trash, recorded like any task write. */
export async function trashTask(taskId: string): Promise<void> {
  await patchTask(taskId, { deleted_at: nowIso() });
}

/**
 * Brings the task back. It keeps its project only while that is live, and its
 * heading only while project and heading are both live; otherwise it comes
 * back without them. An id that names no task does nothing.
 */
export async function restoreTask(taskId: string): Promise<void> {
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
  await patchTask(taskId, {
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
export async function restoreProject(projectId: string): Promise<void> {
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
  for (const task of tasks) {
    if (task.planner_task_id !== null) await ensureCreatedLogged(task.id);
  }
  await run("UPDATE tasks SET deleted_at = NULL, updated_at = $1 WHERE project_id = $2 AND deleted_at = $3", [
    at,
    projectId,
    project.deleted_at,
  ]);
  for (const task of tasks) await logChanges("task", task.id, { deleted_at: null });
  await run("UPDATE headings SET deleted_at = NULL, updated_at = $1 WHERE project_id = $2 AND deleted_at = $3", [
    at,
    projectId,
    project.deleted_at,
  ]);
  for (const heading of headings) await logChanges("heading", heading.id, { deleted_at: null });

  const columns: Record<string, unknown> = { deleted_at: null };
  if (project.area_id !== null) {
    const area = await select("SELECT 1 AS live FROM areas WHERE id = $1 AND deleted_at IS NULL", [project.area_id]);
    if (area.length === 0) columns["area_id"] = null;
  }
  await updateRow("projects", projectId, columns);
}

/** Brings the area back alone; its projects were never trashed with it. */
export async function restoreArea(areaId: string): Promise<void> {
  await updateRow("areas", areaId, { deleted_at: null });
}

// ---------------------------------------------------------------------------
// Emptying the trash
// ---------------------------------------------------------------------------

// Which rows go. A heading goes when it is in the trash, and also when it is
// live under a project in the trash (it arrived from another device after the
// project was trashed here): a heading cannot outlive its project, and
// leaving it would make the project's deletion fail on the reference.
const DOOMED_TASKS = "SELECT id FROM tasks WHERE deleted_at IS NOT NULL";
const DOOMED_HEADINGS =
  "SELECT id FROM headings WHERE deleted_at IS NOT NULL " +
  "OR project_id IN (SELECT id FROM projects WHERE deleted_at IS NOT NULL)";
const DOOMED_PROJECTS = "SELECT id FROM projects WHERE deleted_at IS NOT NULL";
const DOOMED_AREAS = "SELECT id FROM areas WHERE deleted_at IS NOT NULL";
const DOOMED_COMMENTS = `SELECT id FROM comments WHERE deleted_at IS NOT NULL OR task_id IN (${DOOMED_TASKS})`;
const DOOMED_ATTACHMENTS_WHERE =
  "a.deleted_at IS NOT NULL " +
  `OR (a.attachable_type = 'task' AND a.attachable_id IN (${DOOMED_TASKS})) ` +
  `OR (a.attachable_type = 'project' AND a.attachable_id IN (${DOOMED_PROJECTS})) ` +
  `OR (a.attachable_type = 'heading' AND a.attachable_id IN (${DOOMED_HEADINGS})) ` +
  `OR (a.attachable_type = 'comment' AND a.attachable_id IN (${DOOMED_COMMENTS}))`;

/** The purge list's sources, in the order their purge records are written. */
const PURGE_LIST: readonly { entity: EntityType; query: string }[] = [
  { entity: "task", query: `${DOOMED_TASKS} ORDER BY id` },
  {
    entity: "heading",
    // Those in the trash first, then the live ones that go with their project.
    query: `SELECT id FROM headings WHERE id IN (${DOOMED_HEADINGS}) ORDER BY deleted_at IS NULL, id`,
  },
  { entity: "project", query: `${DOOMED_PROJECTS} ORDER BY id` },
  { entity: "area", query: `${DOOMED_AREAS} ORDER BY id` },
  { entity: "attachment", query: "SELECT id FROM attachments WHERE deleted_at IS NOT NULL ORDER BY id" },
  { entity: "comment", query: "SELECT id FROM comments WHERE deleted_at IS NOT NULL ORDER BY id" },
];

/**
 * Every surviving row loses its pointer at a row about to go, in an order
 * that never leaves a reference to a deleted row. Not recorded: every device
 * does the same when it applies the purge records.
 */
const CLEAR_POINTERS: readonly string[] = [
  `UPDATE tasks SET repeat_parent_id = NULL WHERE repeat_parent_id IN (${DOOMED_TASKS}) AND deleted_at IS NULL`,
  `UPDATE tasks SET heading_id = NULL WHERE heading_id IN (${DOOMED_HEADINGS}) AND deleted_at IS NULL`,
  `UPDATE tasks SET project_id = NULL WHERE project_id IN (${DOOMED_PROJECTS}) AND deleted_at IS NULL`,
  `UPDATE tasks SET area_id = NULL WHERE area_id IN (${DOOMED_AREAS}) AND deleted_at IS NULL`,
  `UPDATE projects SET area_id = NULL WHERE area_id IN (${DOOMED_AREAS}) AND deleted_at IS NULL`,
];

const DELETE_ATTACHMENTS = `DELETE FROM attachments AS a WHERE ${DOOMED_ATTACHMENTS_WHERE}`;

/**
 * The deletions after the attachments', children first. Each names its rows
 * by the same tests as above, so one that runs again after a failure deletes
 * what is left.
 */
const DELETIONS: readonly string[] = [
  `DELETE FROM comments WHERE id IN (${DOOMED_COMMENTS})`,
  `DELETE FROM checklist_items WHERE deleted_at IS NOT NULL OR task_id IN (${DOOMED_TASKS})`,
  `DELETE FROM task_tags WHERE task_id IN (${DOOMED_TASKS})`,
  // A trashed task may still point at another trashed task (a copy at its
  // series) or at a doomed heading; both go in this very statement.
  "DELETE FROM tasks WHERE deleted_at IS NOT NULL",
  `DELETE FROM headings WHERE id IN (${DOOMED_HEADINGS})`,
  "DELETE FROM projects WHERE deleted_at IS NOT NULL",
  "DELETE FROM areas WHERE deleted_at IS NOT NULL",
];

/**
 * Deletes for good everything in the trash: trashed tasks, headings, projects
 * and areas, soft-deleted attachments and comments, and whatever hangs on
 * them; a live heading under a trashed project goes with its project. Then
 * queues the cloud files, writes the purge records and drops the local files
 * nothing refers to. Deleted tags and filters stay.
 */
export async function emptyTrash(): Promise<void> {
  const purgeList: { entity: EntityType; id: string }[] = [];
  for (const source of PURGE_LIST) {
    for (const row of await select<{ id: string }>(source.query)) purgeList.push({ entity: source.entity, id: row.id });
  }
  const attachments = await select<PurgedAttachment>(
    `SELECT ${PURGED_ATTACHMENT_COLUMNS} FROM attachments a WHERE ${DOOMED_ATTACHMENTS_WHERE} ORDER BY a.id`,
  );
  for (const statement of CLEAR_POINTERS) await run(statement);
  await run(DELETE_ATTACHMENTS);
  // Queued as soon as the rows are gone: a run again after a failure would
  // no longer see these attachments.
  await queueCloudDeletions(attachments.map(cloudDeletionItem));
  try {
    for (const statement of DELETIONS) await run(statement);
  } catch (error) {
    // What is gone already must still reach the other devices; what is left
    // stays in the trash for the next run.
    await logPurgesOfGoneRows(purgeList).catch(() => {});
    throw error;
  }
  for (const entry of purgeList) await logPurged(entry.entity, entry.id);
  await purgeUnreferencedFiles();
}

/** Writes the purge records of the entries whose rows no longer exist. */
async function logPurgesOfGoneRows(purgeList: readonly { entity: EntityType; id: string }[]): Promise<void> {
  for (const entry of purgeList) {
    const table = ENTITY_TABLES[entry.entity];
    const left = await select(`SELECT 1 AS found FROM ${table} WHERE id = $1`, [entry.id]);
    if (left.length === 0) await logPurged(entry.entity, entry.id);
  }
}
