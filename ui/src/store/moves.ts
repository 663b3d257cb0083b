// Moving rows: a task, heading, project or area dragged to a new place, and a
// task sent to a project or to the inbox. Each move reads the keys of the rows
// that will surround the moved row, makes a key between them and writes the
// moved row alone: a task through patchTask (so the inbox rule applies and its
// changes are recorded there), the others through updateRow. Nothing else is
// rewritten. A key that cannot be made (two neighbours with the same key, an
// invalid neighbour key) fails before anything is written. Each move is one
// write, its key read inside it, so two quick moves never take the same key.
//
// Table names come only from the fixed list below; every value is bound.

import { keyAfterAllLive, keyAfterLast, sortKeyOf } from "./appendKeys";
import { select } from "./db";
import { keyBetween, type SortKey } from "./sortKeys";
import { updateRowIn } from "./structure";
import { patchTaskIn } from "./tasks";
import { write } from "./writes";

/** The tables whose rows the user drags. */
export type MovableTable = "tasks" | "headings" | "projects" | "areas";

const MOVABLE: ReadonlySet<string> = new Set<MovableTable>(["tasks", "headings", "projects", "areas"]);

/** The rows directly above and below the drop position, as shown; null where there is none. */
export interface Neighbours {
  above: string | null;
  below: string | null;
}

/** Where a dropped task lands besides its place: each member given (even as null) is set. */
export interface TaskDropTarget {
  projectId?: string | null;
  headingId?: string | null;
  whenDate?: string | null;
}

/**
 * The key of a row dropped between two neighbours. A neighbour that names no
 * row counts as none. With none on either side (an empty group) the key goes
 * after every live row of the table, so the row stands last wherever it is
 * listed; stored keys that are not valid are passed over. Throws when the
 * neighbours cannot be separated.
 */
export async function sortKeyForDrop(table: MovableTable, neighbours: Neighbours): Promise<SortKey> {
  if (!MOVABLE.has(table)) throw new Error(`Tabellens rader går inte att flytta: ${table}`);
  const above = await sortKeyOf(table, neighbours.above);
  const below = await sortKeyOf(table, neighbours.below);
  if (above === null && below === null) return keyAfterAllLive(table);
  return keyBetween(above, below);
}

/** The task's heading when it already lies in that project; null otherwise. */
export async function headingIfSameProject(taskId: string, projectId: string | null): Promise<string | null> {
  const rows = await select<{ project_id: string | null; heading_id: string | null }>(
    "SELECT project_id, heading_id FROM tasks WHERE id = $1",
    [taskId],
  );
  const task = rows[0];
  return task !== undefined && task.project_id === projectId ? task.heading_id : null;
}

/**
 * A task dropped between two neighbours. A target project keeps the task's
 * heading only when the task already lies in it; a target heading overrides
 * that; a target day schedules it there, and an empty day makes it 'anytime'.
 */
export function moveTask(taskId: string, neighbours: Neighbours, target: TaskDropTarget = {}): Promise<void> {
  return write(async (batch) => {
    const patch: Record<string, unknown> = { sort_index: await sortKeyForDrop("tasks", neighbours) };
    if (Object.hasOwn(target, "projectId")) {
      const projectId = target.projectId ?? null;
      patch["project_id"] = projectId;
      patch["heading_id"] = await headingIfSameProject(taskId, projectId);
    }
    if (Object.hasOwn(target, "headingId")) patch["heading_id"] = target.headingId ?? null;
    if (Object.hasOwn(target, "whenDate")) {
      if (target.whenDate) {
        patch["when_type"] = "scheduled";
        patch["when_date"] = target.whenDate;
      } else {
        patch["when_type"] = "anytime";
        patch["when_date"] = null;
      }
    }
    await patchTaskIn(batch, taskId, patch);
  });
}

/** The task last in the project; its heading stays only when it already lies there. */
export function moveTaskToProject(taskId: string, projectId: string): Promise<void> {
  return write(async (batch) => {
    const heading = await headingIfSameProject(taskId, projectId);
    const key = await keyAfterLast("tasks", { project_id: projectId });
    await patchTaskIn(batch, taskId, { project_id: projectId, heading_id: heading, sort_index: key });
  });
}

/** Back to the inbox, which takes the task's project, heading and area away. */
export function moveTaskToInbox(taskId: string): Promise<void> {
  return write((batch) => patchTaskIn(batch, taskId, { when_type: "inbox", when_date: null }));
}

export function moveHeading(headingId: string, neighbours: Neighbours): Promise<void> {
  return write(async (batch) =>
    updateRowIn(batch, "headings", headingId, { sort_index: await sortKeyForDrop("headings", neighbours) }),
  );
}

/** The project between its neighbours and into the area; null puts it outside every area. */
export function moveProject(projectId: string, neighbours: Neighbours, areaId: string | null): Promise<void> {
  return write(async (batch) =>
    updateRowIn(batch, "projects", projectId, {
      sort_index: await sortKeyForDrop("projects", neighbours),
      area_id: areaId,
    }),
  );
}

export function moveArea(areaId: string, neighbours: Neighbours): Promise<void> {
  return write(async (batch) =>
    updateRowIn(batch, "areas", areaId, { sort_index: await sortKeyForDrop("areas", neighbours) }),
  );
}
