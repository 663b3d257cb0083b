// Flagged mail. A mail flagged in Outlook shows up in To Do's list
// "flaggedEmails" as a task whose linked resource carries the mail's
// Exchange id. Mails flagged after the account was connected (the
// watermark) become inbox tasks; completion is kept in step both ways; a
// flag that is gone is noticed when a write meets a 404; mails flagged
// before the watermark are offered once, in the settings, for import.
//
// Mails are matched on the Exchange id, never on the To Do task id: a flag
// cleared and set again makes a new To Do task for the same mail.

import { localDateOf } from "../store/dates";
import { normalizeTimestamp } from "../store/changeLog";
import {
  type FlaggedMail as StoredFlaggedMail,
  type TodoTaskRow,
  importFlaggedMail,
  loadTodoExternalIds,
  loadTodoOutOfStep,
  loadTodoTasks,
  markTodoUnflagged,
  setCompletedFromTodo,
  setTodoCompleted,
} from "../store/external";
import { getSetting, setSetting } from "../store/settings";
import { errorText } from "./exchange";
import { graphGetAll, isNotFound, listTodoTasks, setTodoTaskStatus } from "./graph";

export const WATERMARK_SETTING = "todo.flagged.watermark";
export const NO_LIST_TEXT =
  "Ingen lista för flaggade mail i To Do. Flagga ett mail i Outlook först — listan skapas när det finns något i den.";
export const NO_LIST_PUSH_TEXT = "Hittar inte To Do-listan för flaggade mail.";
export const KEPT_STATE_TEXT = "To Do tog emot ändringen men behöll sitt läge. Mailflaggan i Outlook måste ändras där.";
export const DEFAULT_SOURCE_LABEL = "Flaggat mail";

/** A To Do task as Graph lists it, with its linked resources. */
export interface TodoTask {
  id: string;
  title?: string | null;
  status?: string | null;
  dueDateTime?: { dateTime?: string | null; timeZone?: string | null } | null;
  createdDateTime?: string | null;
  completedDateTime?: { dateTime?: string | null; timeZone?: string | null } | null;
  linkedResources?: { externalId?: string | null; webUrl?: string | null; displayName?: string | null }[] | null;
}

/** A flagged mail that may be brought in; `flagged` is when To Do made its task. */
export interface FlaggedMail extends Omit<StoredFlaggedMail, "flagged" | "sourceLabel"> {
  sourceLabel: string;
  flagged: string;
}

export interface FlaggedMailClasses {
  known: { todo: TodoTask; row: TodoTaskRow }[];
  fresh: FlaggedMail[];
  older: FlaggedMail[];
}

export interface MailPushReport {
  acknowledged: number;
  unflagged: number;
  errors: string[];
}

export interface MailReport extends MailPushReport {
  imported: number;
  pulled: number;
  skippedOld: number;
  watermarkCreated: string | null;
}

export interface MailImportReport {
  imported: number;
  errors: string[];
}

/** The flagged-mail list of the signed-in user, or null when To Do has none. */
export async function findFlaggedMailList(): Promise<{ id: string } | null> {
  const lists = await graphGetAll<{ id?: unknown; wellknownListName?: unknown }>("/me/todo/lists");
  const list = lists.find((l) => l.wellknownListName === "flaggedEmails" && typeof l.id === "string");
  return list ? { id: list.id as string } : null;
}

const completedInTodo = (task: TodoTask) => task.status === "completed";

/** The first linked resource that names a mail. */
function mailResource(task: TodoTask) {
  return (task.linkedResources ?? []).find((r) => typeof r.externalId === "string" && r.externalId !== "") ?? null;
}

const ZONED = /(Z|[+-]\d{2}:?\d{2})$/i;

/**
 * The deadline of a due date-time: a text without zone is a day on the
 * user's own calendar, so its date is kept as it stands.
 */
export function dueDateOf(due: TodoTask["dueDateTime"]): string | null {
  const text = due?.dateTime;
  if (typeof text !== "string" || text === "") return null;
  if (!ZONED.test(text)) return /^\d{4}-\d{2}-\d{2}/.exec(text)?.[0] ?? null;
  return localDateOf(text) || null;
}

/**
 * To Do's completion time in the store's form ("YYYY-MM-DDTHH:MM:SSZ"), or
 * null when it is missing or in a zone that cannot be read (the store then
 * takes now).
 */
export function completionTimeOf(completed: TodoTask["completedDateTime"]): string | null {
  const text = completed?.dateTime;
  if (typeof text !== "string" || text === "") return null;
  const zone = completed?.timeZone ?? "UTC";
  const candidate = ZONED.test(text) ? text : zone.toUpperCase() === "UTC" ? `${text}Z` : null;
  if (candidate === null) return null;
  try {
    return normalizeTimestamp(candidate);
  } catch {
    return null;
  }
}

function flaggedMailOf(task: TodoTask, resource: NonNullable<ReturnType<typeof mailResource>>): FlaggedMail {
  return {
    todoTaskId: task.id,
    externalId: resource.externalId as string,
    title: task.title ?? "",
    deadline: dueDateOf(task.dueDateTime),
    sourceUrl: typeof resource.webUrl === "string" && resource.webUrl !== "" ? resource.webUrl : null,
    sourceLabel:
      typeof resource.displayName === "string" && resource.displayName !== "" ? resource.displayName : DEFAULT_SOURCE_LABEL,
    flagged: task.createdDateTime ?? "",
  };
}

/**
 * Sorts To Do tasks into mails known here (with their live row), fresh
 * ones (made after the watermark) and older ones never brought in.
 * `everBrought` holds every external id that ever had a task here, the
 * trash included.
 */
export function sortFlaggedMails(
  tasks: readonly TodoTask[],
  watermark: string,
  live: readonly TodoTaskRow[],
  everBrought: ReadonlySet<string>,
): FlaggedMailClasses {
  const byExternal = new Map(live.map((row) => [row.todo_external_id, row]));
  const classes: FlaggedMailClasses = { known: [], fresh: [], older: [] };
  for (const task of tasks) {
    const resource = mailResource(task);
    if (resource === null) continue;
    const row = byExternal.get(resource.externalId as string);
    if (row !== undefined) {
      classes.known.push({ todo: task, row });
      continue;
    }
    if (completedInTodo(task)) continue;
    const mail = flaggedMailOf(task, resource);
    if (mail.flagged > watermark) classes.fresh.push(mail);
    else if (!everBrought.has(mail.externalId)) classes.older.push(mail);
  }
  return classes;
}

/** `sortFlaggedMails` against the rows stored here. */
export async function classifyFlaggedMails(tasks: readonly TodoTask[], watermark: string): Promise<FlaggedMailClasses> {
  const live = await loadTodoTasks();
  const ever = new Set(await loadTodoExternalIds());
  return sortFlaggedMails(tasks, watermark, live, ever);
}

/** Sends the completion of every mail task To Do does not have yet. */
export async function pushMailCompletion(): Promise<MailPushReport> {
  const report: MailPushReport = { acknowledged: 0, unflagged: 0, errors: [] };
  const rows = await loadTodoOutOfStep();
  if (rows.length === 0) return report;
  const list = await findFlaggedMailList();
  if (list === null) {
    report.errors.push(NO_LIST_PUSH_TEXT);
    return report;
  }
  for (const row of rows) {
    const wanted = Number(row.wanted) === 1;
    let taken: boolean;
    try {
      taken = await setTodoTaskStatus(list.id, row.todo_task_id, wanted);
    } catch (error) {
      if (isNotFound(error)) {
        await markTodoUnflagged(row.id);
        report.unflagged += 1;
      } else {
        report.errors.push(`spegling mot To Do: ${errorText(error)}`);
      }
      continue;
    }
    if (taken) {
      await setTodoCompleted(row.id, wanted);
      report.acknowledged += 1;
    } else {
      await setTodoCompleted(row.id, !wanted);
      report.errors.push(KEPT_STATE_TEXT);
    }
  }
  return report;
}

/** Brings in each mail by itself; one that fails is named in the errors and the rest go on. */
export async function importFlaggedMails(mails: readonly FlaggedMail[]): Promise<MailImportReport> {
  const report: MailImportReport = { imported: 0, errors: [] };
  for (const mail of mails) {
    try {
      if (await importFlaggedMail(mail as unknown as StoredFlaggedMail)) report.imported += 1;
    } catch (error) {
      report.errors.push(`${mail.title}: ${errorText(error)}`);
    }
  }
  return report;
}

/**
 * The sweep's pass: watermark, the outgoing half, To Do's completions, the
 * fresh mails. Without the flagged-mail list (To Do makes it with the first
 * flagged mail) there is nothing to bring in: the pass is empty, sets no
 * watermark, and fails only while mail tasks wait to tell To Do their
 * completion.
 */
export async function syncFlaggedMail(): Promise<MailReport> {
  const report: MailReport = {
    imported: 0,
    acknowledged: 0,
    unflagged: 0,
    pulled: 0,
    skippedOld: 0,
    watermarkCreated: null,
    errors: [],
  };
  const list = await findFlaggedMailList();
  if (list === null) {
    if ((await loadTodoOutOfStep()).length > 0) report.errors.push(NO_LIST_TEXT);
    return report;
  }
  let watermark = await getSetting(WATERMARK_SETTING);
  if (watermark === null || watermark === "") {
    watermark = new Date().toISOString();
    await setSetting(WATERMARK_SETTING, watermark);
    report.watermarkCreated = watermark;
  }
  const pushed = await pushMailCompletion();
  report.acknowledged = pushed.acknowledged;
  report.unflagged = pushed.unflagged;
  report.errors.push(...pushed.errors);

  const classes = await classifyFlaggedMails(await listTodoTasks<TodoTask>(list.id), watermark);
  for (const { todo, row } of classes.known) {
    const done = completedInTodo(todo);
    if (done === (Number(row.todo_completed) === 1)) continue;
    await setCompletedFromTodo(row.id, done, done ? completionTimeOf(todo.completedDateTime) : null);
    report.pulled += 1;
  }
  const imported = await importFlaggedMails(classes.fresh);
  report.imported = imported.imported;
  report.errors.push(...imported.errors);
  report.skippedOld = classes.older.length;
  return report;
}

/** The mails flagged before the watermark that never had a task here, for the settings. */
export async function listOlderFlaggedMails(): Promise<FlaggedMail[]> {
  const watermark = await getSetting(WATERMARK_SETTING);
  if (watermark === null || watermark === "") return [];
  const list = await findFlaggedMailList();
  if (list === null) return [];
  return (await classifyFlaggedMails(await listTodoTasks<TodoTask>(list.id), watermark)).older;
}
