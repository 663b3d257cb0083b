// Planner-linked tasks in the change log. A task with a `planner_task_id`
// gets its title, notes, deadline, completion and source fields from Planner
// on every device, so none of these ever enters the change log; the task
// enters the `tasks` table through the Planner pull without a created record,
// and one is written late, the first time something about the task must
// travel through the change log. Every writer of a task, a tag link or a
// child row applies these rules before it logs anything about such a task.

import { getDatabase } from "./db";
import { CREATED_FIELD, logCreatedIn, readFieldClocks } from "./changeLog";
import { type Batch, write } from "./writes";

/** The fields Planner holds for a linked task; local edits go to Planner, not to the change log. */
export const plannerOwnedFields: readonly string[] = ["title", "notes", "deadline", "completed_at"];

/** Never logged for a Planner-linked task: every device reads them from Planner. */
export const plannerSourceFields: readonly string[] = [
  ...plannerOwnedFields,
  "source_type",
  "source_url",
  "source_label",
];

const SOURCE_FIELDS: ReadonlySet<string> = new Set(plannerSourceFields);

/** Whether a task with that id exists and is linked to Planner. */
export async function isPlannerTask(taskId: string): Promise<boolean> {
  const db = await getDatabase();
  const rows = await db.select(
    "SELECT 1 AS linked FROM tasks WHERE id = $1 AND planner_task_id IS NOT NULL",
    [taskId],
  );
  return rows.length > 0;
}

/** `fields` without the Planner-owned and source fields, in the map's order. */
export function stripPlannerFields<T>(fields: Readonly<Record<string, T>>): Record<string, T> {
  const kept: Record<string, T> = {};
  for (const [name, value] of Object.entries(fields)) {
    if (!SOURCE_FIELDS.has(name)) kept[name] = value;
  }
  return kept;
}

/**
 * Adds a Planner-linked task's created record, without the Planner-owned and
 * source fields, unless one was written here before or received from another
 * device (its `created` clock row exists, or this batch writes it).
 */
export async function ensureCreatedLoggedIn(batch: Batch, taskId: string): Promise<void> {
  const clocks = await readFieldClocks("task", taskId, [CREATED_FIELD], batch);
  if (clocks.has(CREATED_FIELD)) return;
  await logCreatedIn(batch, "task", "tasks", taskId, plannerSourceFields);
}

/** ensureCreatedLoggedIn as a write of its own. */
export function ensureCreatedLogged(taskId: string): Promise<void> {
  return write((batch) => ensureCreatedLoggedIn(batch, taskId));
}
