// Rows that come from outside the user's hands: Planner tasks assigned to the
// user with their checklists, flagged mails that reach To Do, and captures the
// backend service collected; and the merge of two rows that two devices made
// for the same Planner task or mail. These are the row operations and reads
// the sync engine calls.
//
// Of all these writes only a flagged mail's new task and a capture's new task
// are recorded in the change log. Everything else every device does for
// itself and reaches the same rows: each reads Planner and To Do on its own,
// a Planner task gets the same derived id everywhere, and every device that
// applies the same incoming change performs the same merge.
//
// Each operation is one write; a merge lands whole or not at all.

import type { Database } from "../bridge/database";
import { keyAfterLast } from "./appendKeys";
import { CREATED_FIELD, insertRowIn, logCreatedIn, PURGED_FIELD } from "./changeLog";
import { nowIso, select } from "./db";
import { DERIVED_ID_KINDS, derivedId } from "./derivedIds";
import { keyAfter } from "./sortKeys";
import { newId } from "./structure";
import { TODO_OUT_OF_STEP } from "./outsideCounts";
import { plannerSourceFields } from "./plannerChanges";
import { Batch, queued, write } from "./writes";

export { countPlannerDirty, countTodoOutOfStep } from "./outsideCounts";

/** A Planner task as the pull read it. */
export interface PlannerTaskState {
  plannerTaskId: string;
  /** Null when Planner gave none. */
  etag: string | null;
  title: string;
  /** A plain date or null. */
  deadline: string | null;
  completedAt: string | null;
  /** The plan's title. */
  sourceLabel: string | null;
  /** The task's web link. */
  sourceUrl: string | null;
  /** Absent when Planner's details were not read. */
  notes?: string;
}

/** One entry of a Planner task's checklist. */
export interface PlannerChecklistEntry {
  plannerItemId: string;
  title: string;
  isChecked: boolean;
}

/** A flagged mail as To Do lists it. */
export interface FlaggedMail {
  todoTaskId: string;
  /** The mail's Exchange id: duplicates are recognised on it. */
  externalId: string;
  title: string;
  deadline: string | null;
  sourceUrl: string | null;
  sourceLabel: string | null;
  flagged?: boolean;
}

/** A capture the backend service collected; its `id` is the sync engine's business. */
export interface Capture {
  id?: string;
  task_id: string;
  title: string;
  notes: string | null;
  source_type: string | null;
  source_url: string | null;
  source_label: string | null;
}

export interface PlannerLink {
  planner_task_id: string | null;
  planner_etag: string | null;
}

export interface PlannerTaskRef {
  id: string;
  planner_task_id: string;
  planner_etag: string | null;
  title: string;
}

export interface DirtyPlannerTask extends PlannerTaskRef {
  notes: string;
  deadline: string | null;
  completed_at: string | null;
}

export interface PlannerChecklistItem {
  id: string;
  title: string;
  done_at: string | null;
  planner_item_id: string | null;
}

export interface TodoOutOfStep {
  id: string;
  todo_task_id: string;
  /** The completion To Do should have: 1 when the task is completed here, else 0. */
  wanted: number;
}

export interface TodoTaskRow {
  id: string;
  todo_task_id: string | null;
  todo_external_id: string;
  todo_completed: number;
  completed_at: string | null;
}

/** New rows from outside sort after every task without a project. */
function keyAfterLastUnfiled(): Promise<string> {
  return keyAfterLast("tasks", { project_id: null });
}

// ---------------------------------------------------------------------------
// Planner
// ---------------------------------------------------------------------------

/**
 * Brings a Planner task's state into its row: the first row with that Planner
 * id (trashed and completed ones too) is updated, keeping its home, plan,
 * tags, sort key and trash state, and its notes unless the state carries
 * notes; a local change not yet sent is replaced. The row is marked as
 * Planner's whichever way it came here: a row made from another device's
 * created record carries no source fields, since those never travel for a
 * Planner task. Without such a row a new inbox task with the derived id is
 * made. Nothing is recorded.
 */
export function upsertPlannerTask(state: PlannerTaskState): Promise<"updated" | "created"> {
  return write(async (batch) => {
    const now = nowIso();
    const found = await select<{ id: string }>("SELECT id FROM tasks WHERE planner_task_id = $1 ORDER BY rowid LIMIT 1", [
      state.plannerTaskId,
    ]);
    const existing = found[0];
    if (existing !== undefined) {
      const withNotes = state.notes !== undefined;
      batch.add(
        "UPDATE tasks SET title = $1, deadline = $2, completed_at = $3, planner_etag = $4, source_type = 'planner', " +
          "source_label = $5, source_url = $6, planner_dirty = 0, updated_at = $7" +
          (withNotes ? ", notes = $9" : "") +
          " WHERE id = $8",
        [
          state.title,
          state.deadline,
          state.completedAt,
          state.etag,
          state.sourceLabel,
          state.sourceUrl,
          now,
          existing.id,
          ...(withNotes ? [state.notes] : []),
        ],
      );
      return "updated";
    }
    const id = await derivedId(DERIVED_ID_KINDS.plannerTask, state.plannerTaskId);
    const key = await keyAfterLastUnfiled();
    batch.add(
      "INSERT INTO tasks (id, title, notes, when_type, when_date, deadline, sort_index, origin, planner_task_id, " +
        "planner_etag, source_type, source_label, source_url, completed_at, created_at, updated_at) " +
        "VALUES ($1, $2, $3, 'inbox', NULL, $4, $5, 'planner', $6, $7, 'planner', $8, $9, $10, $11, $11)",
      [
        id,
        state.title,
        state.notes ?? "",
        state.deadline,
        key,
        state.plannerTaskId,
        state.etag,
        state.sourceLabel,
        state.sourceUrl,
        state.completedAt,
        now,
      ],
    );
    return "created";
  });
}

/** The task's Planner link and etag, or null when there is no such task. */
export async function loadPlannerLink(taskId: string): Promise<PlannerLink | null> {
  const found = await select<PlannerLink>("SELECT planner_task_id, planner_etag FROM tasks WHERE id = $1", [taskId]);
  return found[0] ?? null;
}

/** Every live task that came from Planner and still carries its link. */
export function loadPlannerTasks(): Promise<PlannerTaskRef[]> {
  return select<PlannerTaskRef>(
    "SELECT id, planner_task_id, planner_etag, title FROM tasks " +
      "WHERE origin = 'planner' AND planner_task_id IS NOT NULL AND deleted_at IS NULL ORDER BY id",
  );
}

/** What the outgoing Planner pass sends: every live linked task with local changes. */
export function loadDirtyPlannerTasks(): Promise<DirtyPlannerTask[]> {
  return select<DirtyPlannerTask>(
    "SELECT id, planner_task_id, planner_etag, title, notes, deadline, completed_at FROM tasks " +
      "WHERE planner_dirty = 1 AND planner_task_id IS NOT NULL AND deleted_at IS NULL ORDER BY id",
  );
}

/** The id of a task linked to that Planner task, whatever its state; null when none. */
export async function taskIdForPlannerTask(plannerTaskId: string): Promise<string | null> {
  const found = await select<{ id: string }>(
    "SELECT id FROM tasks WHERE planner_task_id = $1 ORDER BY rowid LIMIT 1",
    [plannerTaskId],
  );
  return found[0]?.id ?? null;
}

/** The task's live checklist items with a title that is not blank, in their order. */
export function loadPlannerChecklist(taskId: string): Promise<PlannerChecklistItem[]> {
  return select<PlannerChecklistItem>(
    "SELECT id, title, done_at, planner_item_id FROM checklist_items " +
      "WHERE task_id = $1 AND deleted_at IS NULL AND trim(title) <> '' ORDER BY sort_index, id",
    [taskId],
  );
}

/** Stores the Planner keys the outgoing pass gave new items. */
export function setPlannerItemIds(
  pairs: readonly (readonly [itemId: string, plannerItemId: string])[],
): Promise<void> {
  return write(async (batch) => {
    for (const [itemId, plannerItemId] of pairs) {
      batch.add("UPDATE checklist_items SET planner_item_id = $1 WHERE id = $2", [plannerItemId, itemId]);
    }
  });
}

/**
 * Makes the task's checklist follow Planner's: items removed in Planner are
 * deleted for good, known items take Planner's title and tick, new ones are
 * appended in Planner's order. Items made here and not yet sent (no Planner
 * key) and blank items are left alone. Nothing is recorded.
 */
export function applyPlannerChecklist(taskId: string, entries: readonly PlannerChecklistEntry[]): Promise<void> {
  return write(async (batch) => {
    const now = nowIso();
    const items = await loadPlannerChecklist(taskId);
    const inPlanner = new Set(entries.map((entry) => entry.plannerItemId));
    const byPlannerId = new Map<string, PlannerChecklistItem>();
    for (const item of items) {
      if (item.planner_item_id === null) continue;
      if (inPlanner.has(item.planner_item_id)) {
        if (!byPlannerId.has(item.planner_item_id)) byPlannerId.set(item.planner_item_id, item);
      } else {
        batch.add("DELETE FROM checklist_items WHERE id = $1", [item.id]);
      }
    }
    let key = await keyAfterLast("checklist_items", { task_id: taskId });
    for (const entry of entries) {
      const doneAt = entry.isChecked ? now : null;
      const known = byPlannerId.get(entry.plannerItemId);
      if (known !== undefined) {
        batch.add("UPDATE checklist_items SET title = $1, done_at = $2, updated_at = $3 WHERE id = $4", [
          entry.title,
          doneAt,
          now,
          known.id,
        ]);
        continue;
      }
      const id = newId();
      batch.add(
        "INSERT INTO checklist_items (id, task_id, title, done_at, sort_index, planner_item_id, created_at, " +
          "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $7)",
        [id, taskId, entry.title, doneAt, key, entry.plannerItemId, now],
      );
      // A key listed twice updates the item just made rather than making another.
      byPlannerId.set(entry.plannerItemId, {
        id,
        title: entry.title,
        done_at: doneAt,
        planner_item_id: entry.plannerItemId,
      });
      key = keyAfter(key);
    }
  });
}

/** Planner took the task's changes: nothing left to send, and its new etag (null when Planner gave none). */
export function markPlannerSent(taskId: string, etag: string | null): Promise<void> {
  return write(async (batch) => {
    batch.add("UPDATE tasks SET planner_dirty = 0, planner_etag = $1 WHERE id = $2", [etag, taskId]);
  });
}

/** What an outgoing Planner pass sent of a task: its own fields and its checklist's signature. */
export interface PlannerSent {
  title: string;
  notes: string;
  deadline: string | null;
  completed: boolean;
  checklist: string;
}

// The checklist as the outgoing pass reads it, in one text: each live item
// with a title (id, title, tick) in its order.
const CHECKLIST_SIGNATURE =
  "(SELECT group_concat(item, char(30)) FROM (SELECT id || char(31) || title || char(31) || " +
  "(done_at IS NOT NULL) AS item FROM checklist_items WHERE task_id = tasks.id AND deleted_at IS NULL " +
  "AND trim(title) <> '' ORDER BY sort_index, id))";

/** The signature of checklist items as loadPlannerChecklist reads them, for PlannerSent. */
export function plannerChecklistSignature(items: readonly PlannerChecklistItem[]): string {
  return items.map((item) => `${item.id}\u001f${item.title}\u001f${item.done_at !== null ? 1 : 0}`).join("\u001e");
}

/**
 * Planner took what was sent: the task keeps Planner's new etag, and its mark
 * is cleared only while the task still holds what was sent. An edit made
 * while the pass was under way stays marked and goes with the following pass
 * (under the new etag, so without a conflict).
 */
export function markPlannerSentAs(taskId: string, etag: string | null, sent: PlannerSent): Promise<void> {
  return write(async (batch) => {
    batch.add(
      "UPDATE tasks SET planner_etag = $1, planner_dirty = CASE WHEN title IS $2 AND notes IS $3 AND deadline IS $4 " +
        `AND (completed_at IS NOT NULL) = $5 AND ifnull(${CHECKLIST_SIGNATURE}, '') = $6 THEN 0 ELSE planner_dirty END ` +
        "WHERE id = $7",
      [etag, sent.title, sent.notes, sent.deadline, sent.completed ? 1 : 0, sent.checklist, taskId],
    );
  });
}

// ---------------------------------------------------------------------------
// To Do
// ---------------------------------------------------------------------------

/**
 * Makes a task of a flagged mail, once per mail: true when a task was made
 * (and recorded). A mail already known gives false; when its row had lost its
 * To Do task (the flag was removed earlier), that row is linked again and
 * stays where it is, in the trash too.
 */
export function importFlaggedMail(mail: FlaggedMail): Promise<boolean> {
  return write(async (batch) => {
    const now = nowIso();
    const found = await select<{ id: string; todo_task_id: string | null }>(
      "SELECT id, todo_task_id FROM tasks WHERE todo_external_id = $1 ORDER BY rowid",
      [mail.externalId],
    );
    if (found.length > 0) {
      const unlinked = found.find((row) => row.todo_task_id === null);
      if (unlinked !== undefined) {
        batch.add("UPDATE tasks SET todo_task_id = $1, todo_completed = 0, updated_at = $2 WHERE id = $3", [
          mail.todoTaskId,
          now,
          unlinked.id,
        ]);
      }
      return false;
    }
    const id = await derivedId(DERIVED_ID_KINDS.todoExternalId, mail.externalId);
    const key = await keyAfterLastUnfiled();
    const row = await insertRowIn(batch, "tasks", {
      id,
      title: mail.title,
      notes: "",
      when_type: "inbox",
      when_date: null,
      deadline: mail.deadline,
      sort_index: key,
      origin: "todo",
      todo_task_id: mail.todoTaskId,
      todo_external_id: mail.externalId,
      source_type: "outlook",
      source_label: mail.sourceLabel,
      source_url: mail.sourceUrl,
      created_at: now,
      updated_at: now,
    });
    await logCreatedIn(batch, "task", "tasks", id, [], row);
    return true;
  });
}

/** Live mail tasks whose completion To Do does not have yet. */
export function loadTodoOutOfStep(): Promise<TodoOutOfStep[]> {
  return select<TodoOutOfStep>(
    "SELECT id, todo_task_id, CASE WHEN completed_at IS NOT NULL THEN 1 ELSE 0 END AS wanted " +
      `${TODO_OUT_OF_STEP} ORDER BY id`,
  );
}

/** Every live mail task that knows its mail. */
export function loadTodoTasks(): Promise<TodoTaskRow[]> {
  return select<TodoTaskRow>(
    "SELECT id, todo_task_id, todo_external_id, todo_completed, completed_at FROM tasks " +
      "WHERE origin = 'todo' AND todo_external_id IS NOT NULL AND deleted_at IS NULL ORDER BY id",
  );
}

/** Every mail ever imported, deleted tasks included: a mail is never offered twice. */
export async function loadTodoExternalIds(): Promise<string[]> {
  const found = await select<{ todo_external_id: string }>(
    "SELECT DISTINCT todo_external_id FROM tasks WHERE todo_external_id IS NOT NULL ORDER BY todo_external_id",
  );
  return found.map((row) => row.todo_external_id);
}

/** To Do's completion: at the given time (now when none) or reopened; To Do already has it. */
export function setCompletedFromTodo(taskId: string, done: boolean, completedAt?: string | null): Promise<void> {
  return write(async (batch) => {
    const now = nowIso();
    batch.add("UPDATE tasks SET completed_at = $1, todo_completed = $2, updated_at = $3 WHERE id = $4", [
      done ? (completedAt ?? now) : null,
      done ? 1 : 0,
      now,
      taskId,
    ]);
  });
}

/** To Do took the new completion. */
export function setTodoCompleted(taskId: string, done: boolean): Promise<void> {
  return write(async (batch) => {
    batch.add("UPDATE tasks SET todo_completed = $1 WHERE id = $2", [done ? 1 : 0, taskId]);
  });
}

/** The flag was removed in Outlook: the task loses its To Do task and goes to the trash. */
export function markTodoUnflagged(taskId: string): Promise<void> {
  return write(async (batch) => {
    const now = nowIso();
    batch.add("UPDATE tasks SET todo_task_id = NULL, deleted_at = $1, updated_at = $1 WHERE id = $2", [now, taskId]);
  });
}

// ---------------------------------------------------------------------------
// Captures
// ---------------------------------------------------------------------------

/**
 * Makes the capture's task with the id it came with, so a capture fetched
 * twice makes one task: true when a task was made (and recorded).
 */
export function createTaskFromCapture(capture: Capture): Promise<boolean> {
  return write(async (batch) => {
    const exists = await select("SELECT 1 AS found FROM tasks WHERE id = $1", [capture.task_id]);
    if (exists.length > 0) return false;
    const key = await keyAfterLastUnfiled();
    const now = nowIso();
    const row = await insertRowIn(batch, "tasks", {
      id: capture.task_id,
      title: capture.title,
      notes: capture.notes ?? "",
      when_type: "inbox",
      when_date: null,
      sort_index: key,
      origin: "local",
      source_type: capture.source_type,
      source_url: capture.source_url,
      source_label: capture.source_label,
      created_at: now,
      updated_at: now,
    });
    await logCreatedIn(batch, "task", "tasks", capture.task_id, [], row);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Merging duplicate tasks
// ---------------------------------------------------------------------------

// The winner ($1) takes from the loser ($2) only what it lacks. Every
// right-hand side reads the winner's values from before the statement; a
// missing loser leaves the winner as it is.
const MERGE_WINNER =
  "UPDATE tasks SET " +
  "project_id = COALESCE(project_id, (SELECT l.project_id FROM tasks l WHERE l.id = $2)), " +
  "heading_id = CASE WHEN project_id IS NULL THEN (SELECT l.heading_id FROM tasks l WHERE l.id = $2) " +
  "ELSE heading_id END, " +
  "area_id = COALESCE(area_id, (SELECT l.area_id FROM tasks l WHERE l.id = $2)), " +
  "repeat_rule = COALESCE(repeat_rule, (SELECT l.repeat_rule FROM tasks l WHERE l.id = $2)), " +
  "when_type = CASE WHEN when_type = 'inbox' " +
  "THEN COALESCE((SELECT l.when_type FROM tasks l WHERE l.id = $2), when_type) ELSE when_type END, " +
  "when_date = COALESCE(when_date, (SELECT l.when_date FROM tasks l WHERE l.id = $2)) " +
  "WHERE id = $1 AND EXISTS (SELECT 1 FROM tasks l WHERE l.id = $2)";

/**
 * Merges the loser into the winner: the winner inherits a home, repeat rule
 * and plan it lacks, takes the loser's children and queued change records,
 * and the loser's row goes. Nothing is recorded: every device performs the
 * same merge. The caller picks the winner. A winner that does not exist is
 * refused, with nothing written. Runs as one write on `db`.
 */
export function mergeTasks(db: Database, winnerId: string, loserId: string): Promise<void> {
  return queued(async () => {
    const batch = new Batch(db);
    await mergeTasksIn(batch, winnerId, loserId);
    await batch.commit();
  });
}

/**
 * mergeTasks as part of a write that is being built. `winner` is the
 * winner's Planner link when the caller knows it (a winner this write
 * inserts is not in the database yet); else it is read.
 */
export async function mergeTasksIn(
  batch: Batch,
  winnerId: string,
  loserId: string,
  winner?: { planner_task_id: string | null },
): Promise<void> {
  if (winnerId === loserId) return;
  batch.add(MERGE_WINNER, [winnerId, loserId]);
  await moveTaskChildrenIn(batch, winnerId, loserId, winner);
  batch.add("DELETE FROM tasks WHERE id = $1", [loserId]);
}

/** The winner's Planner link; refuses a winner that does not exist. */
async function checkedWinner(winnerId: string): Promise<{ planner_task_id: string | null }> {
  const found = await select<{ planner_task_id: string | null }>("SELECT planner_task_id FROM tasks WHERE id = $1", [
    winnerId,
  ]);
  if (found[0] === undefined) throw new Error(`Uppgifterna går inte att slå ihop: uppgiften ${winnerId} finns inte`);
  return found[0];
}

/** The second step of the merge as a write of its own on `db`. */
export function moveTaskChildren(db: Database, winnerId: string, loserId: string): Promise<void> {
  return queued(async () => {
    const batch = new Batch(db);
    await moveTaskChildrenIn(batch, winnerId, loserId);
    await batch.commit();
  });
}

/**
 * Moves the loser's checklist (less items the winner has by Planner key),
 * comments with their attachments, tags, attachments, completed copies and
 * queued change records to the winner. The loser's clock rows stay. Of the
 * queued records, the loser's `created` and `purged` are dropped (they speak
 * of the loser's row, which never reaches another device as the winner), and
 * so are its Planner-owned and source fields when the winner is linked to
 * Planner (those never travel for such a task).
 */
export async function moveTaskChildrenIn(
  batch: Batch,
  winnerId: string,
  loserId: string,
  known?: { planner_task_id: string | null },
): Promise<void> {
  if (winnerId === loserId) return;
  const w = winnerId;
  const l = loserId;
  const winner = known ?? (await checkedWinner(w));
  batch.add(
    "DELETE FROM checklist_items WHERE task_id = $2 AND planner_item_id IS NOT NULL AND planner_item_id IN " +
      "(SELECT planner_item_id FROM checklist_items WHERE task_id = $1 AND planner_item_id IS NOT NULL)",
    [w, l],
  );
  batch.add("UPDATE checklist_items SET task_id = $1 WHERE task_id = $2", [w, l]);
  batch.add("UPDATE comments SET task_id = $1 WHERE task_id = $2", [w, l]);
  batch.add("INSERT OR IGNORE INTO task_tags (task_id, tag_id) SELECT $1, tag_id FROM task_tags WHERE task_id = $2", [
    w,
    l,
  ]);
  batch.add("DELETE FROM task_tags WHERE task_id = $1", [l]);
  batch.add("UPDATE attachments SET attachable_id = $1 WHERE attachable_type = 'task' AND attachable_id = $2", [w, l]);
  // The winner itself may be one of the loser's copies; it cannot point at itself.
  batch.add("UPDATE tasks SET repeat_parent_id = CASE WHEN id = $1 THEN NULL ELSE $1 END WHERE repeat_parent_id = $2", [
    w,
    l,
  ]);
  const dropped = [CREATED_FIELD, PURGED_FIELD, ...(winner.planner_task_id !== null ? plannerSourceFields : [])];
  batch.add(
    "DELETE FROM change_queue WHERE entity_type = 'task' AND entity_id = $1 " +
      `AND field IN (${dropped.map((_, i) => `$${i + 2}`).join(", ")})`,
    [l, ...dropped],
  );
  batch.add("UPDATE change_queue SET entity_id = $1 WHERE entity_type = 'task' AND entity_id = $2", [w, l]);
}
