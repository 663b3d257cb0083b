// The Planner tasks assigned to the signed-in user, kept as ordinary inbox
// tasks of origin planner. A pull brings Planner's changes to the fields
// Planner owns (title, deadline, completion, notes, checklist, links); a push
// sends local edits of those fields back under the task's etag. When Planner
// refuses a push because someone changed the task there first, Planner's
// version wins and the user is told. A task deleted in Planner, or no longer
// assigned to the user, leaves the local store for good, also with a
// notification; it counts as deleted only on a real 404.
//
// Within a pass every request and store write is awaited before the next one:
// one request in flight at a time. Per-task failures become texts in the
// report and never stop the pass.

import { normalizeTimestamp } from "../store/changeLog";
import { localDateOf } from "../store/dates";
import { nowIso } from "../store/db";
import {
  applyPlannerChecklist,
  loadDirtyPlannerTasks,
  loadPlannerChecklist,
  loadPlannerLink,
  loadPlannerTasks,
  markPlannerSent,
  markPlannerSentAs,
  plannerChecklistSignature,
  setPlannerItemIds,
  taskIdForPlannerTask,
  upsertPlannerTask,
} from "../store/external";
import { purgeTask } from "../store/purge";
import { loadAccount } from "../store/settings";
import {
  deletePlannerTask,
  getPlan,
  getPlannerTask,
  getPlannerTaskDetails,
  getTenantId,
  isConflict,
  isNotFound,
  isPlannerId,
  listMyPlannerTasks,
} from "./graph";
import { checklistPatch, patchPlannerTask, patchTaskDetails } from "./graphPlanner";
import { createNotification } from "./notifications";
import { type AttachmentLink, plannerPartners, syncTaskReferences } from "./plannerReferences";

/** A Planner task as Graph gives it; only these fields are read. */
export interface PlannerTask {
  id: string;
  title?: string;
  planId?: string;
  "@odata.etag"?: string;
  dueDateTime?: string | null;
  percentComplete?: number;
  completedDateTime?: string | null;
  assignments?: Record<string, unknown> | null;
  hasDescription?: boolean;
  checklistItemCount?: number;
  referenceCount?: number;
}

export interface PlannerTaskDetails {
  "@odata.etag"?: string;
  description?: string | null;
  checklist?: Record<string, { title?: string; isChecked?: boolean } | null> | null;
  references?: Record<string, { alias?: string | null } | null> | null;
}

export type MissingTaskFate = "kvar" | "omtilldelad" | "raderad" | "vet_inte";

export interface MissingTaskCheck {
  fate: MissingTaskFate;
  etag: string | null;
}

export interface PlannerPushReport {
  pushed: number;
  conflicts: number;
  commentsPushed: number;
  errors: string[];
}

export interface PlannerPullReport {
  created: number;
  updated: number;
  unchanged: number;
  trashed: number;
  pushed: number;
  conflicts: number;
  commentsPushed: number;
  commentsImported: number;
  commentsUpdated: number;
  errors: string[];
}

/** The host of Planner's web client; a task's web link is made on it. */
export const PLANNER_WEB_HOST = "https://tasks.office.com";

const failureText = (failure: unknown): string =>
  failure instanceof Error ? failure.message : typeof failure === "string" ? failure : String(failure);

const text = (value: unknown): string => (typeof value === "string" ? value : "");

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

/** Planner's due time as a plain date: a midnight-UTC value is a pure date, any other instant its local date. */
export function plannerDueToDate(due: string | null | undefined): string | null {
  if (typeof due !== "string" || due === "") return null;
  if (due.endsWith("T00:00:00Z") || due.endsWith("T00:00:00.0000000Z")) return due.slice(0, 10);
  const date = localDateOf(due);
  return date === "" ? null : date;
}

/**
 * When the task was completed, as the store writes times; null while it is
 * open. A completed task without a readable completion time was completed now.
 */
export function plannerCompletedAt(task: PlannerTask): string | null {
  if (!(Number(task.percentComplete ?? 0) >= 100)) return null;
  const at = task.completedDateTime;
  if (typeof at === "string" && at !== "") {
    try {
      return normalizeTimestamp(at);
    } catch {
      // An unreadable time counts as missing.
    }
  }
  return nowIso();
}

/** The task's address in Planner's web client, or null without a tenant id. */
export function plannerTaskUrl(tenantId: string, task: PlannerTask): string | null {
  if (tenantId === "" || !isPlannerId(task.id)) return null;
  return `${PLANNER_WEB_HOST}/${encodeURIComponent(tenantId)}/Home/Task/${task.id}`;
}

/** The plan's title, or null when it is missing or cannot be read. */
export async function planTitle(planId: string): Promise<string | null> {
  try {
    const plan = await getPlan<{ title?: unknown }>(planId);
    const title = plan?.title;
    return typeof title === "string" && title !== "" ? title : null;
  } catch {
    return null;
  }
}

/** The titles of these plans, each read once, one after the other; unreadable ones left out. */
export async function planTitles(planIds: readonly string[]): Promise<Map<string, string>> {
  const titles = new Map<string, string>();
  const asked = new Set<string>();
  for (const id of planIds) {
    if (asked.has(id)) continue;
    asked.add(id);
    const title = await planTitle(id);
    if (title !== null) titles.set(id, title);
  }
  return titles;
}

const deadlineToPlanner = (deadline: string | null): string | null => (deadline ? `${deadline}T00:00:00Z` : null);

// ---------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------

const quoted = (title: string, none: string) => {
  const trimmed = title.trim();
  return trimmed === "" ? none : `”${trimmed}”`;
};

function notifyConflict(plannerTaskId: string, taskId: string, title: string): Promise<boolean> {
  return createNotification({
    sort: "avisering.planner.konflikt",
    nyckel: plannerTaskId,
    kind: "planner_konflikt",
    title: `Din ändring av ${quoted(title, "en uppgift")} ersattes`,
    body: "Någon annan hade ändrat uppgiften i Planner efter dig, så deras version gäller. Det du skrev finns inte kvar.",
    refType: "task",
    refId: taskId,
  });
}

function notifyGone(plannerTaskId: string, taskId: string, title: string): Promise<boolean> {
  return createNotification({
    sort: "avisering.planner.borttagen",
    nyckel: plannerTaskId,
    kind: "planner_borttagen",
    title: `${quoted(title, "En uppgift")} togs bort i Planner`,
    body:
      "Någon annan tog bort uppgiften, så den är borta för alla som ser planen. Den ligger inte i Papperskorgen — " +
      "det finns ingenting att återställa den till.",
    refType: "task",
    refId: taskId,
  });
}

function notifyReassigned(plannerTaskId: string, etag: string | null, taskId: string, title: string): Promise<boolean> {
  return createNotification({
    sort: "avisering.planner.omtilldelad",
    nyckel: etag ? `${plannerTaskId}\n${etag}` : plannerTaskId,
    kind: "planner_omtilldelad",
    title: `${quoted(title, "En uppgift")} är inte längre tilldelad dig`,
    body: "Uppgiften finns kvar i Planner men är inte längre tilldelad dig, så den visas inte längre här.",
    refType: "task",
    refId: taskId,
  });
}

// ---------------------------------------------------------------------------
// Bringing one task in
// ---------------------------------------------------------------------------

/** Brings one Planner task into the store: a new inbox task, or Planner's fields on the existing row. */
export async function applyRemoteTask(
  task: PlannerTask,
  tenantId: string,
  title: string | null,
): Promise<"created" | "updated"> {
  if (!isPlannerId(task.id)) throw new Error(`Ser inte ut som ett uppgifts-id: ${String(task.id)}`);
  const records = plannerPartners.attachments;
  const existing = await taskIdForPlannerTask(task.id);
  let links: AttachmentLink[] = [];
  if (existing !== null && records !== null) links = await records.listTaskAttachmentLinks(existing);
  const hasPlannerLinks = links.some((link) => link.origin === "planner");
  const hasDescription = task.hasDescription === true;
  const readDetails =
    hasDescription ||
    Number(task.checklistItemCount ?? 0) > 0 ||
    Number(task.referenceCount ?? 0) > 0 ||
    hasPlannerLinks;
  let details: PlannerTaskDetails | null = null;
  if (readDetails) details = await getPlannerTaskDetails<PlannerTaskDetails>(task.id);
  const etag = text(task["@odata.etag"]);
  const outcome = await upsertPlannerTask({
    plannerTaskId: task.id,
    etag: etag === "" ? null : etag,
    title: text(task.title),
    deadline: plannerDueToDate(task.dueDateTime),
    completedAt: plannerCompletedAt(task),
    sourceLabel: title,
    sourceUrl: plannerTaskUrl(tenantId, task),
    ...(details !== null && hasDescription ? { notes: text(details.description) } : {}),
  });
  if (details === null) return outcome;
  const localId = await taskIdForPlannerTask(task.id);
  if (localId === null) return outcome;
  const checklist = details.checklist && typeof details.checklist === "object" ? details.checklist : {};
  await applyPlannerChecklist(
    localId,
    Object.entries(checklist).map(([plannerItemId, item]) => ({
      plannerItemId,
      title: text(item?.title),
      isChecked: item?.isChecked === true,
    })),
  );
  const references = details.references && typeof details.references === "object" ? details.references : {};
  if (records !== null) {
    await syncTaskReferences(task.id, localId, references, localId === existing ? links : []);
  }
  return outcome;
}

// ---------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------

/** Sends the notes and the checklist of a task to its Planner details; the signature of the checklist sent. */
export async function pushTaskDetails(taskId: string, plannerTaskId: string, notes: string): Promise<string> {
  const items = await loadPlannerChecklist(taskId);
  const fresh: [string, string][] = [];
  const written = items.map((item) => {
    let plannerItemId = item.planner_item_id;
    if (plannerItemId === null) {
      plannerItemId = crypto.randomUUID();
      fresh.push([item.id, plannerItemId]);
    }
    return { plannerItemId, title: item.title, isChecked: item.done_at !== null };
  });
  const local = new Set(written.map((item) => item.plannerItemId));
  await patchTaskDetails(plannerTaskId, (details) => {
    const patch: Record<string, unknown> = {};
    if (notes !== text(details.description)) patch.description = notes;
    const remote =
      details.checklist && typeof details.checklist === "object" ? Object.keys(details.checklist as object) : [];
    const removed = remote.filter((id) => !local.has(id));
    if (written.length > 0 || removed.length > 0) patch.checklist = checklistPatch(written, removed);
    return patch;
  });
  if (fresh.length > 0) await setPlannerItemIds(fresh);
  return plannerChecklistSignature(items);
}

/** Sends every local edit of a Planner-owned field; a conflict gives Planner's version and a notification. */
export async function pushPlannerTasks(tenantId = ""): Promise<PlannerPushReport> {
  const report: PlannerPushReport = { pushed: 0, conflicts: 0, commentsPushed: 0, errors: [] };
  for (const task of await loadDirtyPlannerTasks()) {
    if (!task.planner_etag) {
      report.errors.push(`${task.title}: ingen etag sparad, hoppar över.`);
      continue;
    }
    try {
      const etag = await patchPlannerTask(task.planner_task_id, task.planner_etag, {
        title: task.title,
        percentComplete: task.completed_at !== null ? 100 : 0,
        dueDateTime: deadlineToPlanner(task.deadline),
      });
      const checklist = await pushTaskDetails(task.id, task.planner_task_id, task.notes);
      await markPlannerSentAs(task.id, etag, {
        title: task.title,
        notes: task.notes,
        deadline: task.deadline,
        completed: task.completed_at !== null,
        checklist,
      });
      report.pushed += 1;
    } catch (failure) {
      if (!isConflict(failure)) {
        report.errors.push(`${task.title}: ${failureText(failure)}`);
        continue;
      }
      report.conflicts += 1;
      await notifyConflict(task.planner_task_id, task.id, task.title);
      try {
        const fresh = await getPlannerTask<PlannerTask>(task.planner_task_id);
        const title = fresh.planId ? await planTitle(fresh.planId) : null;
        await applyRemoteTask(fresh, tenantId, title);
      } catch (reread) {
        await markPlannerSent(task.id, task.planner_etag);
        report.errors.push(`${task.title}: konflikt, men kunde inte läsa om: ${failureText(reread)}`);
      }
    }
  }
  const comments = plannerPartners.comments;
  if (comments !== null) {
    try {
      const pushed = await comments.pushComments();
      report.commentsPushed = pushed.pushed;
      report.errors.push(...pushed.errors);
    } catch (failure) {
      report.errors.push(failureText(failure));
    }
  }
  return report;
}

// ---------------------------------------------------------------------------
// Pulling
// ---------------------------------------------------------------------------

/** What became of a Planner task that is no longer among the user's: only a 404 says it is deleted. */
export async function checkMissingTask(plannerTaskId: string, ownOid: string | null): Promise<MissingTaskCheck> {
  let task: PlannerTask;
  try {
    task = await getPlannerTask<PlannerTask>(plannerTaskId);
  } catch (failure) {
    return { fate: isNotFound(failure) ? "raderad" : "vet_inte", etag: null };
  }
  const etag = text(task?.["@odata.etag"]) || null;
  const assignments = task?.assignments && typeof task.assignments === "object" ? task.assignments : {};
  const assignees = Object.keys(assignments).map((oid) => oid.toLowerCase());
  if (assignees.length === 0) return { fate: "omtilldelad", etag };
  if (ownOid === null) return { fate: "kvar", etag };
  return { fate: assignees.includes(ownOid) ? "kvar" : "omtilldelad", etag };
}

/** Sends local edits, then brings in Planner's tasks and lets go of the ones that left the user. */
export async function pullPlanner(tenantId: string): Promise<PlannerPullReport> {
  const push = await pushPlannerTasks(tenantId);
  const report: PlannerPullReport = {
    created: 0,
    updated: 0,
    unchanged: 0,
    trashed: 0,
    pushed: push.pushed,
    conflicts: push.conflicts,
    commentsPushed: push.commentsPushed,
    commentsImported: 0,
    commentsUpdated: 0,
    errors: [...push.errors],
  };
  // A listed task without an id of its own is no task: skipped and counted,
  // and never taken for a task that is gone.
  const skipped = { skipped: 0 };
  const listed = await listMyPlannerTasks<PlannerTask>(skipped);
  const remote = listed.filter((task) => typeof task.id === "string" && task.id !== "");
  skipped.skipped += listed.length - remote.length;
  if (skipped.skipped > 0) {
    report.errors.push(
      skipped.skipped === 1
        ? "En uppgift i Planners svar hade fel form och hoppades över."
        : `${skipped.skipped} uppgifter i Planners svar hade fel form och hoppades över.`,
    );
  }
  const local = new Map((await loadPlannerTasks()).map((row) => [row.planner_task_id, row]));
  const titles = await planTitles(
    remote.map((task) => task.planId).filter((id): id is string => typeof id === "string" && id !== ""),
  );
  const seen = new Set<string>();
  for (const task of remote) {
    // A collection whose last page repeated the one before holds those tasks twice: each is taken once.
    if (seen.has(task.id)) continue;
    seen.add(task.id);
    const row = local.get(task.id);
    const etag = text(task["@odata.etag"]);
    if (row !== undefined && etag !== "" && etag === row.planner_etag) {
      report.unchanged += 1;
      continue;
    }
    if (row === undefined && plannerCompletedAt(task) !== null) {
      // A task completed before it was ever seen here is not brought in.
      report.unchanged += 1;
      continue;
    }
    try {
      const outcome = await applyRemoteTask(task, tenantId, (task.planId && titles.get(task.planId)) || null);
      report[outcome] += 1;
    } catch (failure) {
      report.errors.push(`${text(task.title)}: ${failureText(failure)}`);
    }
  }
  const remoteIds = new Set(remote.map((task) => task.id));
  const account = await loadAccount();
  const own = account ? account.oid.toLowerCase() : null;
  for (const row of local.values()) {
    if (remoteIds.has(row.planner_task_id)) continue;
    const check = await checkMissingTask(row.planner_task_id, own);
    if (check.fate === "kvar") continue;
    if (check.fate === "vet_inte") {
      report.errors.push(`Kunde inte kontrollera ${row.planner_task_id}. Uppgiften ligger kvar.`);
      continue;
    }
    if (check.fate === "raderad") await notifyGone(row.planner_task_id, row.id, row.title);
    else await notifyReassigned(row.planner_task_id, check.etag, row.id, row.title);
    // Others still see the task's files and links in Planner: leave them be.
    await purgeTask(row.id, { keepCloudFiles: true });
    report.trashed += 1;
  }
  const comments = plannerPartners.comments;
  if (comments !== null) {
    try {
      const pulled = await comments.pullComments();
      report.commentsImported = pulled.imported;
      report.commentsUpdated = pulled.updated;
      report.errors.push(...pulled.errors);
    } catch (failure) {
      report.errors.push(failureText(failure));
    }
  }
  return report;
}

/** One Planner pass for the sync's Microsoft step: the pull (which pushes first) and whether local data changed. */
export async function syncPlanner(tenantId?: string): Promise<{ changed: boolean; report: PlannerPullReport }> {
  let tenant = tenantId;
  if (tenant === undefined) {
    try {
      tenant = await getTenantId();
    } catch {
      tenant = "";
    }
  }
  const report = await pullPlanner(tenant);
  const changed =
    report.created + report.updated + report.trashed + report.conflicts + report.commentsImported + report.commentsUpdated >
    0;
  return { changed, report };
}

// ---------------------------------------------------------------------------
// Deleting in Planner
// ---------------------------------------------------------------------------

/** The task's etag as Planner has it now; null when Planner gives none or the task is gone. */
async function currentEtag(plannerTaskId: string): Promise<string | null> {
  try {
    const task = await getPlannerTask<PlannerTask>(plannerTaskId);
    return text(task?.["@odata.etag"]) || null;
  } catch (failure) {
    if (isNotFound(failure)) return null;
    throw failure;
  }
}

/** Deletes the task in Planner (once more with a fresh etag after a conflict), then here for good. */
export async function deleteInPlanner(taskId: string): Promise<void> {
  const link = await loadPlannerLink(taskId);
  const plannerTaskId = link?.planner_task_id;
  if (!plannerTaskId) throw new Error("Uppgiften kommer inte från Planner.");
  const etag = link.planner_etag || (await currentEtag(plannerTaskId));
  try {
    await deletePlannerTask(plannerTaskId, etag);
  } catch (failure) {
    if (!isConflict(failure)) throw failure;
    await deletePlannerTask(plannerTaskId, await currentEtag(plannerTaskId));
  }
  await purgeTask(taskId);
}
