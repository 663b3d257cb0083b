// The trash: putting a task there, bringing tasks, projects and areas back,
// and emptying it, which deletes every soft-deleted row for good with what
// hangs on it, tells the other devices (purge records), queues the deletion
// of the files in the cloud and drops the local copies of the files.
//
// A task or heading whose `deleted_at` equals its project's went to the trash
// together with the project and comes back with it. Nothing leaves the trash
// by age. The listing itself is loadTrashItems in views.ts.
//
// Each operation is one write. Emptying reads exactly which rows go, then
// deletes those rows by id, together with their purge records and the cloud
// outbox, in one transaction: a row that reaches the trash while the list is
// being read stays there until the next emptying.

import type { EntityType, SyncTable } from "../data/types";
import { logPurgedAllIn } from "./changeLog";
import { nowIso, select } from "./db";
import {
  cloudDeletionItem,
  PURGED_ATTACHMENT_COLUMNS,
  purgeUnreferencedFiles,
  queueCloudDeletionsIn,
  type PurgedAttachment,
} from "./purge";
import { ensurePlannerCreatedIn, setFieldOfRowsIn, updateRowIn } from "./structure";
import { patchTask, patchTaskIn } from "./tasks";
import { addForIds, type Batch, write } from "./writes";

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

// Which rows go, read before anything is deleted. A heading goes when it is
// in the trash, and also when it is live under a project in the trash (it
// arrived from another device after the project was trashed here): a heading
// cannot outlive its project, and leaving it would make the project's
// deletion fail on the reference.
const DOOMED_TASKS = "SELECT id FROM tasks WHERE deleted_at IS NOT NULL";
const DOOMED_PROJECTS = "SELECT id FROM projects WHERE deleted_at IS NOT NULL";
const DOOMED_HEADINGS =
  "SELECT id FROM headings WHERE deleted_at IS NOT NULL " +
  `OR project_id IN (${DOOMED_PROJECTS}) ORDER BY deleted_at IS NULL, id`;
const DOOMED_AREAS = "SELECT id FROM areas WHERE deleted_at IS NOT NULL";

/** The rows an emptying deletes, by id, read in one go before the write. */
interface Doomed {
  tasks: string[];
  headings: string[];
  projects: string[];
  areas: string[];
  /** Comments in the trash, and every comment of a doomed task. */
  comments: { id: string; deleted: boolean }[];
  /** Checklist items in the trash, and every item of a doomed task. */
  items: string[];
  attachments: (PurgedAttachment & { deleted: number })[];
}

const ids = async (query: string): Promise<string[]> => (await select<{ id: string }>(query)).map((r) => r.id);

// The lists of ids go to the reads as one JSON text each, whatever their length.
async function readDoomed(): Promise<Doomed> {
  const tasks = await ids(`${DOOMED_TASKS} ORDER BY id`);
  const headings = await ids(DOOMED_HEADINGS);
  const projects = await ids(`${DOOMED_PROJECTS} ORDER BY id`);
  const areas = await ids(`${DOOMED_AREAS} ORDER BY id`);
  const taskList = JSON.stringify(tasks);
  const inTasks = "IN (SELECT value FROM json_each($1))";
  const comments = await select<{ id: string; deleted: number }>(
    `SELECT id, deleted_at IS NOT NULL AS deleted FROM comments WHERE deleted_at IS NOT NULL OR task_id ${inTasks} ` +
      "ORDER BY id",
    [taskList],
  );
  const items = await select<{ id: string }>(
    `SELECT id FROM checklist_items WHERE deleted_at IS NOT NULL OR task_id ${inTasks} ORDER BY id`,
    [taskList],
  );
  const attachments = await select<PurgedAttachment & { deleted: number }>(
    `SELECT ${PURGED_ATTACHMENT_COLUMNS}, a.deleted_at IS NOT NULL AS deleted FROM attachments a ` +
      "WHERE a.deleted_at IS NOT NULL " +
      "OR (a.attachable_type = 'task' AND a.attachable_id IN (SELECT value FROM json_each($1))) " +
      "OR (a.attachable_type = 'project' AND a.attachable_id IN (SELECT value FROM json_each($2))) " +
      "OR (a.attachable_type = 'heading' AND a.attachable_id IN (SELECT value FROM json_each($3))) " +
      "OR (a.attachable_type = 'comment' AND a.attachable_id IN (SELECT value FROM json_each($4))) " +
      "ORDER BY a.id",
    [taskList, JSON.stringify(projects), JSON.stringify(headings), JSON.stringify(comments.map((c) => c.id))],
  );
  return {
    tasks,
    headings,
    projects,
    areas,
    comments: comments.map((c) => ({ id: c.id, deleted: Boolean(c.deleted) })),
    items: items.map((i) => i.id),
    attachments,
  };
}

function deleteByIdsIn(batch: Batch, table: SyncTable | "task_tags", column: string, list: readonly string[]): void {
  addForIds(batch, list, [], (placeholders) => `DELETE FROM ${table} WHERE ${column} IN (${placeholders})`);
}
/**
 * Deletes for good everything in the trash: trashed tasks, headings, projects
 * and areas, soft-deleted attachments and comments, and whatever hangs on
 * them; a live heading under a trashed project goes with its project. Queues
 * the cloud files and writes the purge records in the same write, then drops
 * the local files nothing refers to. Deleted tags and filters stay.
 */
export function emptyTrash(): Promise<void> {
  return write(async (batch) => {
    const doomed = await readDoomed();
    // Rows that stay lose their pointers at rows about to go, also a row
    // trashed after the list was read, so no reference is left dangling.
    // Not recorded: every device does the same when it applies the purge
    // records.
    for (const [column, list] of [
      ["repeat_parent_id", doomed.tasks],
      ["heading_id", doomed.headings],
      ["project_id", doomed.projects],
      ["area_id", doomed.areas],
    ] as const) {
      clearPointersIn(batch, "tasks", column, list);
    }
    clearPointersIn(batch, "projects", "area_id", doomed.areas);

    deleteByIdsIn(batch, "attachments", "id", doomed.attachments.map((a) => a.id));
    queueCloudDeletionsIn(batch, doomed.attachments.map(cloudDeletionItem));
    deleteByIdsIn(batch, "comments", "id", doomed.comments.map((c) => c.id));
    deleteByIdsIn(batch, "checklist_items", "id", doomed.items);
    deleteByIdsIn(batch, "task_tags", "task_id", doomed.tasks);
    deleteByIdsIn(batch, "tasks", "id", doomed.tasks);
    deleteByIdsIn(batch, "headings", "id", doomed.headings);
    deleteByIdsIn(batch, "projects", "id", doomed.projects);
    deleteByIdsIn(batch, "areas", "id", doomed.areas);

    const purged: [EntityType, readonly string[]][] = [
      ["task", doomed.tasks],
      ["heading", doomed.headings],
      ["project", doomed.projects],
      ["area", doomed.areas],
      ["attachment", doomed.attachments.filter((a) => a.deleted).map((a) => a.id)],
      ["comment", doomed.comments.filter((c) => c.deleted).map((c) => c.id)],
    ];
    for (const [entity, list] of purged) await logPurgedAllIn(batch, entity, list);
    batch.afterCommit.push(purgeUnreferencedFiles);
  });
}

/** `UPDATE table SET column = NULL` for the rows pointing at one of `list`. */
function clearPointersIn(batch: Batch, table: "tasks" | "projects", column: string, list: readonly string[]): void {
  addForIds(batch, list, [], (placeholders) => `UPDATE ${table} SET ${column} = NULL WHERE ${column} IN (${placeholders})`);
}
