// The two counts of changes that wait for Microsoft, which the sidebar shows
// with every load: Planner tasks marked for sending, and mail tasks whose
// completion To Do does not have yet. Plain reads, without the sync's writers.

import { select } from "./db";

// Completion as To Do should have it, compared with what it last got from here.
export const TODO_OUT_OF_STEP =
  "FROM tasks WHERE origin = 'todo' AND todo_task_id IS NOT NULL AND deleted_at IS NULL " +
  "AND todo_completed <> (CASE WHEN completed_at IS NOT NULL THEN 1 ELSE 0 END)";

/** Live tasks with local changes for Planner. */
export async function countPlannerDirty(): Promise<number> {
  const found = await select<{ n: number }>(
    "SELECT COUNT(*) AS n FROM tasks WHERE planner_dirty = 1 AND deleted_at IS NULL",
  );
  return Number(found[0]?.n ?? 0);
}

export async function countTodoOutOfStep(): Promise<number> {
  const found = await select<{ n: number }>(`SELECT COUNT(*) AS n ${TODO_OUT_OF_STEP}`);
  return Number(found[0]?.n ?? 0);
}
