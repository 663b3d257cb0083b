// The task's own write path. patchTask is the one writer of a task's columns
// for everything the user does to a task: it keeps the inbox rule, stamps
// `updated_at`, records each field that really changed, keeps Planner's
// fields of a Planner-linked task out of the change log and marks such a task
// for the outgoing Planner pass. Around it: creating a task, the setters the
// views and the quick-entry panel call, completing and reopening, and the
// completion of a repeating task, which leaves a completed copy in the
// logbook and moves the task to its following date.
//
// Column names are composed into statements only from the fixed list below,
// checked first; every value is a bound parameter. Each operation is one
// write: the task, its change records and whatever else it touches land
// together or not at all.

import { keyAfterLast } from "./appendKeys";
import { changedAgainst, insertRowIn, LOKALA_FÄLT, logChangesIn, logCreatedIn } from "./changeLog";
import { localDatePlusDays } from "./dates";
import { nowIso, todayLocal, select } from "./db";
import { ensureCreatedLoggedIn, plannerOwnedFields, stripPlannerFields } from "./plannerChanges";
import { checkRepeatRule, followingOccurrence, repeatRuleJson, taskRepeatRule, type RepeatRule } from "./repeatRules";
import { addTaskTagsIn, markPlannerDirtyIn, newId, updateChecklistItemIn } from "./structure";
import { checkTargetsExist } from "./targets";
import { loadTask, type TaskRow } from "./views";
import { type Batch, write } from "./writes";

export { newId };

export type WhenType = TaskRow["when_type"];

/** The columns patchTask may set; `id` and the row stamps are not among them. */
const TASK_COLUMNS: ReadonlySet<string> = new Set([
  "project_id",
  "heading_id",
  "area_id",
  "title",
  "notes",
  "when_type",
  "when_date",
  "deadline",
  "sort_index",
  "assignee_oid",
  "repeat_rule",
  "repeat_parent_id",
  "source_type",
  "source_url",
  "source_label",
  "origin",
  "planner_task_id",
  "planner_etag",
  "planner_dirty",
  "todo_task_id",
  "todo_external_id",
  "todo_completed",
  "completed_at",
  "canceled_at",
  "deleted_at",
]);

/** Where a task lives: a project, a heading in it, or an area. */
export const HOME_FIELDS: readonly string[] = ["project_id", "heading_id", "area_id"];

const WHEN_TYPES: ReadonlySet<string> = new Set(["inbox", "scheduled", "anytime", "someday"]);

// ---------------------------------------------------------------------------
// patchTask and the inbox rule
// ---------------------------------------------------------------------------

export type TaskPatch = Readonly<Record<string, unknown>>;

/**
 * The patch as the inbox rule has it: 'inbox' takes the home away; a home
 * given to a task whose stored plan is 'inbox' (the patch naming no plan of
 * its own) makes it 'anytime', its `when_date` untouched. Everything else
 * stays as it is: clearing a home never sends a task back to the inbox.
 */
export function applyInboxRule(fields: TaskPatch, storedWhenType: string | null): Record<string, unknown> {
  if (fields["when_type"] === "inbox") return { ...fields, project_id: null, heading_id: null, area_id: null };
  const getsHome = HOME_FIELDS.some((name) => Object.hasOwn(fields, name) && fields[name] != null);
  if (getsHome && !Object.hasOwn(fields, "when_type") && storedWhenType === "inbox") {
    return { ...fields, when_type: "anytime" };
  }
  return { ...fields };
}

/**
 * Sets the given columns of a task (in the patch's order) and `updated_at`,
 * after the inbox rule. Only the fields whose value changed are recorded, and
 * for a Planner-linked task none of Planner's own or source fields; such a
 * task gets its created record before its first recorded change, and is
 * marked for Planner whenever the patch names a Planner-owned field, changed
 * or not. A task id that names no row changes nothing.
 */
export async function patchTaskIn(batch: Batch, taskId: string, fields: TaskPatch): Promise<void> {
  for (const name of Object.keys(fields)) {
    if (!TASK_COLUMNS.has(name)) throw new Error(`Kolumnen ${name} går inte att skriva i tasks`);
  }
  const stored = await select<Record<string, unknown>>("SELECT * FROM tasks WHERE id = $1", [taskId]);
  const row = stored[0];
  if (row === undefined) return;
  const planner = row["planner_task_id"] !== null;
  const patch = applyInboxRule(fields, row["when_type"] as string | null);
  const changed = changedAgainst(row, patch);
  await checkTargetsExist("tasks", changed);

  const names = Object.keys(patch);
  const assignments = [...names.map((name, i) => `${name} = $${i + 1}`), `updated_at = $${names.length + 1}`];
  batch.add(`UPDATE tasks SET ${assignments.join(", ")} WHERE id = $${names.length + 2}`, [
    ...names.map((name) => patch[name]),
    nowIso(),
    taskId,
  ]);

  const toLog = planner ? stripPlannerFields(changed) : changed;
  const loggable = Object.keys(toLog).some((name) => !LOKALA_FÄLT.has(name));
  if (planner && loggable) await ensureCreatedLoggedIn(batch, taskId);
  await logChangesIn(batch, "task", taskId, toLog);
  if (planner && plannerOwnedFields.some((name) => Object.hasOwn(patch, name))) markPlannerDirtyIn(batch, taskId);
}

/** patchTaskIn as a write of its own. */
export function patchTask(taskId: string, fields: TaskPatch): Promise<void> {
  return write((batch) => patchTaskIn(batch, taskId, fields));
}

// ---------------------------------------------------------------------------
// Creating a task
// ---------------------------------------------------------------------------

/** The plan of a new task by the view it is created in. */
export function viewDefaults(view: string | null): { when_type: WhenType; when_date: string | null } {
  switch (view) {
    case "today":
      return { when_type: "scheduled", when_date: todayLocal() };
    case "upcoming":
      return { when_type: "scheduled", when_date: localDatePlusDays(1) };
    case "someday":
      return { when_type: "someday", when_date: null };
    case "anytime":
      return { when_type: "anytime", when_date: null };
    default:
      return { when_type: "inbox", when_date: null };
  }
}

/** The greatest key among the live tasks of the project, or of the tasks without project; null when none. */
export async function lastTaskKey(projectId: string | null): Promise<string | null> {
  const rows = await select<{ sort_index: string }>(
    projectId === null
      ? "SELECT sort_index FROM tasks WHERE project_id IS NULL AND deleted_at IS NULL ORDER BY sort_index DESC LIMIT 1"
      : "SELECT sort_index FROM tasks WHERE project_id = $1 AND deleted_at IS NULL ORDER BY sort_index DESC LIMIT 1",
    projectId === null ? [] : [projectId],
  );
  return rows[0]?.sort_index ?? null;
}

export interface CreateTaskOptions {
  projectId?: string | null;
  headingId?: string | null;
  whenDate?: string | null;
  tagIds?: readonly string[];
}

/**
 * A new, empty task last among the tasks of its project (or of the tasks
 * without project), planned as the view plans it, or scheduled on `whenDate`
 * when one is given. A heading without a project is dropped. The inbox rule
 * does not apply here: the caller chooses the view.
 */
export function createTask(view: string | null, options: CreateTaskOptions = {}): Promise<string> {
  return write(async (batch) => {
    const projectId = options.projectId ?? null;
    const headingId = projectId === null ? null : (options.headingId ?? null);
    const plan = options.whenDate ? { when_type: "scheduled", when_date: options.whenDate } : viewDefaults(view);
    const id = newId();
    const now = nowIso();
    const key = await keyAfterLast("tasks", { project_id: projectId });
    const row = await insertRowIn(batch, "tasks", {
      id,
      project_id: projectId,
      heading_id: headingId,
      area_id: null,
      title: "",
      notes: "",
      when_type: plan.when_type,
      when_date: plan.when_date,
      sort_index: key,
      origin: "local",
      created_at: now,
      updated_at: now,
    });
    await logCreatedIn(batch, "task", "tasks", id, [], row);
    const tagIds = options.tagIds ?? [];
    if (tagIds.length > 0) await addTaskTagsIn(batch, id, tagIds, new Set());
    return id;
  });
}

// ---------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------

export function setTaskTitle(taskId: string, title: string): Promise<void> {
  return patchTask(taskId, { title: title.trim() });
}

/** The notes as given (Markdown). */
export function setTaskNotes(taskId: string, notes: string): Promise<void> {
  return patchTask(taskId, { notes });
}

/** The fields of a repeat rule as compact JSON, or null to stop repeating; throws for a rule that cannot be stepped. */
export function repeatFields(rule: RepeatRule | null): TaskPatch {
  if (rule === null) return { repeat_rule: null };
  const json = repeatRuleJson(rule);
  if (json === null) throw new Error("Upprepningsregeln går inte att spara: den är ogiltig");
  return { repeat_rule: json };
}

/** The rule as compact JSON, or null to stop repeating; a rule that cannot be stepped is refused. */
export async function setTaskRepeat(taskId: string, rule: RepeatRule | null): Promise<void> {
  return patchTask(taskId, repeatFields(rule));
}

/**
 * The fields of a plan: 'scheduled' carries the date, today's local date when
 * none is given; every other plan carries none. Throws for an unknown plan.
 */
export function whenFields(whenType: WhenType, date: string | null = null): TaskPatch {
  if (!WHEN_TYPES.has(whenType)) throw new Error(`Okänd planering: ${whenType}`);
  return { when_type: whenType, when_date: whenType === "scheduled" ? (date ?? todayLocal()) : null };
}

/** The plan (see whenFields). 'inbox' also takes the home away. */
export async function setTaskWhen(taskId: string, whenType: WhenType, date: string | null = null): Promise<void> {
  return patchTask(taskId, whenFields(whenType, date));
}

export function setTaskDeadline(taskId: string, deadline: string | null): Promise<void> {
  return patchTask(taskId, { deadline });
}

/** The fields of a project and its heading: none without a project. */
export function projectFields(projectId: string | null, headingId: string | null = null): TaskPatch {
  return { project_id: projectId, heading_id: projectId === null ? null : headingId };
}

/** The project and its heading (none without a project); the area stays. A task in the inbox becomes 'anytime'. */
export function setTaskProject(
  taskId: string,
  projectId: string | null,
  headingId: string | null = null,
): Promise<void> {
  return patchTask(taskId, projectFields(projectId, headingId));
}

// ---------------------------------------------------------------------------
// Completion and repeats
// ---------------------------------------------------------------------------

// Completions in progress, by task: a second click while the first is still
// being written joins it instead of completing the task again.
const completing = new Map<string, Promise<void>>();

/**
 * Completes the task now, or reopens it. A repeating task that still has a
 * following occurrence moves there instead and stays open. Asking to
 * complete a task whose completion is still being written changes nothing
 * more.
 */
export function setTaskCompleted(taskId: string, done: boolean): Promise<void> {
  if (!done) return patchTask(taskId, { completed_at: null });
  const running = completing.get(taskId);
  if (running !== undefined) return running;
  const completion = write(async (batch) => {
    if (await advanceRepeatingTaskIn(batch, taskId)) return;
    await patchTaskIn(batch, taskId, { completed_at: nowIso() });
  }).finally(() => completing.delete(taskId));
  completing.set(taskId, completion);
  return completion;
}

/** How many live completed copies a repeating task has left. */
export async function countRepeatCopies(taskId: string): Promise<number> {
  const rows = await select<{ copies: number }>(
    "SELECT COUNT(*) AS copies FROM tasks WHERE repeat_parent_id = $1 AND deleted_at IS NULL",
    [taskId],
  );
  return Number(rows[0]?.copies ?? 0);
}

/**
 * The logbook's record of one occurrence: a completed task with the task's
 * home, text, plan, deadline and source, pointing back at it. No repeat rule,
 * tags, checklist, comments, attachments, assignee or Planner and To Do link.
 */
export async function insertCompletedCopyIn(batch: Batch, task: TaskRow): Promise<void> {
  const id = newId();
  const now = nowIso();
  const key = await keyAfterLast("tasks", { project_id: task.project_id });
  const row = await insertRowIn(batch, "tasks", {
    id,
    project_id: task.project_id,
    heading_id: task.heading_id,
    area_id: task.area_id,
    title: task.title,
    notes: task.notes,
    when_type: task.when_type,
    when_date: task.when_date,
    deadline: task.deadline,
    sort_index: key,
    repeat_parent_id: task.id,
    source_type: task.source_type,
    source_url: task.source_url,
    source_label: task.source_label,
    origin: task.origin,
    completed_at: now,
    created_at: now,
    updated_at: now,
  });
  await logCreatedIn(batch, "task", "tasks", id, [], row);
}

/**
 * Completes one occurrence of a repeating task: leaves a completed copy,
 * moves the task to its following date (the deadline by as many days) and
 * un-ticks its checklist. False, with nothing written, when the task is no
 * repeating task (no task, no usable rule, Planner-linked), the series has no
 * following date, or this is the last occurrence of a numbered range: then
 * the caller completes the task itself.
 */
export function advanceRepeatingTask(taskId: string): Promise<boolean> {
  return write((batch) => advanceRepeatingTaskIn(batch, taskId));
}

async function advanceRepeatingTaskIn(batch: Batch, taskId: string): Promise<boolean> {
  const task = await loadTask(taskId);
  if (task === null) return false;
  const rule = checkRepeatRule(taskRepeatRule(task));
  if (rule === null) return false;
  const following = followingOccurrence(rule, task, todayLocal());
  if (following === null) return false;
  if (rule.range.type === "numbered" && (await countRepeatCopies(taskId)) + 1 >= rule.range.numberOfOccurrences!) {
    return false;
  }
  await insertCompletedCopyIn(batch, task);
  await patchTaskIn(batch, taskId, {
    when_type: "scheduled",
    when_date: following.when_date,
    deadline: following.deadline,
  });
  const ticked = await select<{ id: string }>(
    "SELECT id FROM checklist_items WHERE task_id = $1 AND done_at IS NOT NULL AND deleted_at IS NULL " +
      "ORDER BY sort_index, id",
    [taskId],
  );
  for (const item of ticked) await updateChecklistItemIn(batch, item.id, { done_at: null });
  return true;
}
