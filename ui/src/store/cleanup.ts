// The clean-up of empty untitled tasks. A task is created with an empty title
// the moment the user asks for one; one that is abandoned before it is named
// would stay behind as a nameless row whose changes never leave this device.
// This module decides which untitled tasks are empty and deletes those for
// good: when a card closes, when the trash button is pressed on one, when the
// user discards one, and in a sweep at every start of the main window. Every
// decision goes to the application log with a record of the task, so that a
// lost task can be traced.
//
// Only the device that created an untitled task sweeps it: another device may
// still have its card open. A task whose creator is unknown is never swept.

import { writeLog } from "./appLog";
import { LOG_EVENTS, type LogEvent } from "./appLogTexts";
import { getDeviceId } from "./changeLog";
import { getDatabase } from "./db";
import { purgeTask, purgeTaskIn } from "./purge";
import { write } from "./writes";

/** An untitled task younger than this is left alone by the sweep: its card may still be open. */
export const UNTITLED_GRACE_MS = 60_000;

/** An untitled task with what it carries. */
export interface UntitledTaskRow {
  id: string;
  origin: string;
  when_type: string;
  project_id: string | null;
  created_at: string;
  deleted_at: string | null;
  completed_at: string | null;
  planner_task_id: string | null;
  todo_task_id: string | null;
  notes: string | null;
  /** Checklist items, deleted ones included. */
  checklista: number;
  /** Comments, deleted ones included. */
  inlägg: number;
  /** The task's own attachments, deleted ones included. */
  bilagor: number;
  /** Tag links. */
  taggar: number;
  /** The device that created the task (its `created` clock row); null when unknown. */
  skapad_av: string | null;
}

/** The log record of an untitled task, keys in the order the log shows them. */
export interface UntitledLogData {
  id: string;
  ursprung: string;
  när: string;
  projekt: string | null;
  skapad: string;
  skapad_av: string | null;
  i_papperskorgen: boolean;
  avbockad: boolean;
  anteckning: number;
  checklista: number;
  inlägg: number;
  bilagor: number;
  taggar: number;
  planner: string | null;
  todo: string | null;
}

const UNTITLED_STATEMENT =
  "SELECT t.id, t.origin, t.when_type, t.project_id, t.created_at, t.deleted_at, t.completed_at, " +
  "t.planner_task_id, t.todo_task_id, t.notes, " +
  "(SELECT COUNT(*) FROM checklist_items i WHERE i.task_id = t.id) AS checklista, " +
  '(SELECT COUNT(*) FROM comments c WHERE c.task_id = t.id) AS "inlägg", ' +
  "(SELECT COUNT(*) FROM attachments a WHERE a.attachable_type = 'task' AND a.attachable_id = t.id) AS bilagor, " +
  "(SELECT COUNT(*) FROM task_tags g WHERE g.task_id = t.id) AS taggar, " +
  "(SELECT f.device_id FROM field_clock f WHERE f.entity_type = 'task' AND f.entity_id = t.id " +
  "AND f.field = 'created') AS skapad_av " +
  "FROM tasks t WHERE (t.title IS NULL OR t.title = '')";

/** Every task whose title is empty, whatever its state, in no particular order. */
export async function loadUntitledTasks(): Promise<UntitledTaskRow[]> {
  const db = await getDatabase();
  return db.select<UntitledTaskRow>(UNTITLED_STATEMENT);
}

async function loadUntitledTask(taskId: string): Promise<UntitledTaskRow | null> {
  const db = await getDatabase();
  const found = await db.select<UntitledTaskRow>(`${UNTITLED_STATEMENT} AND t.id = $1`, [taskId]);
  return found[0] ?? null;
}

/** Empty: no notes, no checklist, comment, attachment or tag, and no Planner or To Do link. */
export function isEmptyUntitled(row: UntitledTaskRow): boolean {
  return (
    (row.notes ?? "") === "" &&
    row.checklista === 0 &&
    row.inlägg === 0 &&
    row.bilagor === 0 &&
    row.taggar === 0 &&
    row.planner_task_id === null &&
    row.todo_task_id === null
  );
}

/** The row as the log records it. */
export function untitledLogData(row: UntitledTaskRow): UntitledLogData {
  return {
    id: row.id,
    ursprung: row.origin,
    när: row.when_type,
    projekt: row.project_id,
    skapad: row.created_at,
    skapad_av: row.skapad_av,
    i_papperskorgen: row.deleted_at !== null,
    avbockad: row.completed_at !== null,
    anteckning: [...(row.notes ?? "")].length,
    checklista: row.checklista,
    inlägg: row.inlägg,
    bilagor: row.bilagor,
    taggar: row.taggar,
    planner: row.planner_task_id,
    todo: row.todo_task_id,
  };
}

function log(event: LogEvent, data: unknown): void {
  writeLog(event.area, event.message as string, data, event.level);
}

/** The sweep's cut-off: now less the grace period, as a timestamp with the milliseconds cut. */
export function untitledCutoff(now: number = Date.now()): string {
  return new Date(now - UNTITLED_GRACE_MS).toISOString().replace(/\.\d{3}Z$/, "Z");
}

/**
 * Deletes the task for good when it is untitled and empty (true); keeps it
 * and logs a warning when it has content (false). A task with a title, or
 * none at all, gives false without a log line. `where` names the occasion.
 */
export function discardIfEmpty(taskId: string, where: string): Promise<boolean> {
  // Decided inside the write, so nothing added to the task by an earlier
  // write of this page can be lost.
  return write(async (batch) => {
    const row = await loadUntitledTask(taskId);
    if (row === null) return false;
    const data = { varifrån: where, ...untitledLogData(row) };
    if (!isEmptyUntitled(row)) {
      log(LOG_EVENTS.uppgiftMedInnehallKvar, data);
      return false;
    }
    log(LOG_EVENTS.tomUppgiftKastad, data);
    await purgeTaskIn(batch, taskId);
    return true;
  });
}

/** Deletes the task for good, content or not: the user has confirmed. `where` names the occasion. */
export async function discardUntitled(taskId: string, where: string): Promise<void> {
  const row = await loadUntitledTask(taskId);
  log(LOG_EVENTS.namnlosKastadPaBegaran, { varifrån: where, ...(row ? untitledLogData(row) : { id: taskId }) });
  await purgeTask(taskId);
}

/**
 * The start-up sweep: every empty untitled task created on this device more
 * than a minute ago is deleted for good, completed and trashed ones too.
 * The others are logged as kept, with the reason.
 */
export async function sweepEmptyUntitled(): Promise<void> {
  const deleted: string[] = [];
  const kept: UntitledTaskRow[] = [];
  await write(async (batch) => {
    const untitled = await loadUntitledTasks();
    if (untitled.length === 0) return;
    const device = await getDeviceId();
    const cutoff = untitledCutoff();
    for (const row of untitled) {
      if (row.created_at >= cutoff) continue;
      if (isEmptyUntitled(row) && row.skapad_av === device) {
        await purgeTaskIn(batch, row.id);
        deleted.push(row.id);
      } else {
        kept.push(row);
      }
    }
  });
  if (deleted.length > 0) log(LOG_EVENTS.tommaStadadesVidStart, { antal: deleted.length, ider: deleted });
  for (const row of kept) {
    const skäl = isEmptyUntitled(row) ? "skapad av en annan enhet" : "har innehåll";
    log(LOG_EVENTS.uppgiftUtanTitelKvar, { skäl, ...untitledLogData(row) });
  }
}
