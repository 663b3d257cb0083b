// The page's road to Microsoft Graph: plain wrappers of the bridge's Graph
// commands, paged collections, a few requests at a time, statuses read from
// failures, and the checks every outside id passes before it goes into a
// path.
//
// A failed request carries the status of its answer (shownError.ts: a
// `ServiceFailure`); a failure text that comes without it is read at its
// head only ("Graph svarade ", "Backend svarade " or "Uppladdningen svarade "
// followed by the status), since request ids and paths further on in the
// text hold digits of their own.

import { invoke } from "../bridge";
import { serviceRequest } from "./serviceRequests";
import { causeOf, unreadableAnswer } from "./shownError";

export const GRAPH_BASE_URLS = {
  v1: "https://graph.microsoft.com/v1.0",
  beta: "https://graph.microsoft.com/beta",
} as const;

export const APP_FOLDER_ROOT = "/me/drive/special/approot";
export const DRIVE_FOLDER_NAME = "Vimra";

/** Pages a collection may have; one more is read to see that it ends. */
export const MAX_PAGES = 100;

// ---------------------------------------------------------------------------
// Statuses of failures
// ---------------------------------------------------------------------------

const STATUS_PREFIXES = ["Graph svarade ", "Backend svarade ", "Uppladdningen svarade "];

function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/** The HTTP status of a failed request's answer, or null. */
export function failureStatus(failure: unknown): number | null {
  const cause = causeOf(failure);
  if (cause !== null) return cause.kind === "status" ? cause.status : null;
  const text = failureText(failure);
  for (const prefix of STATUS_PREFIXES) {
    if (!text.startsWith(prefix)) continue;
    const digits = /^(\d{3})(?!\d)/.exec(text.slice(prefix.length));
    return digits ? Number(digits[1]) : null;
  }
  return null;
}

export const isNotFound = (failure: unknown) => failureStatus(failure) === 404;
export const isCreatedMeanwhile = (failure: unknown) => failureStatus(failure) === 409;
export const isConflict = (failure: unknown) => failureStatus(failure) === 412;

// ---------------------------------------------------------------------------
// Ids
// ---------------------------------------------------------------------------

const USER_OR_GROUP_ID = /^[0-9A-Fa-f-]{8,64}$/;
const PLANNER_ID = /^[A-Za-z0-9_-]+$/;
const MESSAGE_ID = /^[A-Za-z0-9_.=-]{1,256}$/;
const DRIVE_ID = /^[A-Za-z0-9_!.~-]{1,512}$/;

/** An id made only of dots would name a parent folder in a path. */
const onlyDots = (id: string) => /^\.+$/.test(id);

export const isUserId = (id: unknown): id is string => typeof id === "string" && USER_OR_GROUP_ID.test(id);
export const isPlannerId = (id: unknown): id is string => typeof id === "string" && PLANNER_ID.test(id);
export const isMessageId = (id: unknown): id is string =>
  typeof id === "string" && MESSAGE_ID.test(id) && !onlyDots(id);
export const isDriveId = (id: unknown): id is string => typeof id === "string" && DRIVE_ID.test(id) && !onlyDots(id);

function checked(ok: boolean, message: string): void {
  if (!ok) throw new Error(message);
}

export function checkPlanId(id: string): string {
  checked(isPlannerId(id), `Ser inte ut som ett plan-id: ${id}`);
  return id;
}

export function checkPlannerTaskId(id: string): string {
  checked(isPlannerId(id), `Ser inte ut som ett uppgifts-id: ${id}`);
  return id;
}

export function checkGroupId(id: string): string {
  checked(isUserId(id), `Ser inte ut som ett grupp-id: ${id}`);
  return id;
}

export function checkDriveIds(driveId: string, itemId: string): void {
  checked(isDriveId(driveId) && isDriveId(itemId), "Ser inte ut som ett Graph-id.");
}

export function checkTodoId(id: string): string {
  checked(isMessageId(id), `Ser inte ut som ett id: ${id}`);
  return id;
}

// ---------------------------------------------------------------------------
// Bridge wrappers
// ---------------------------------------------------------------------------

export function graphGet<T = unknown>(path: string, beta = false): Promise<T> {
  return serviceRequest<T>("graph_get", { path, beta });
}

export function graphPost<T = unknown>(path: string, body: unknown, beta = false): Promise<T> {
  return serviceRequest<T>("graph_post", { path, body, beta });
}

export function graphPatch<T = unknown>(path: string, etag: string, body: unknown, beta = false): Promise<T> {
  return serviceRequest<T>("graph_patch", { path, etag, body, beta });
}

export function graphDelete(path: string, etag?: string | null, beta = false): Promise<unknown> {
  return serviceRequest("graph_delete", etag ? { path, etag, beta } : { path, beta });
}

export function getTenantId(): Promise<string> {
  return invoke<string>("entra_tenant_id");
}

// ---------------------------------------------------------------------------
// Paging and bounded parallelism
// ---------------------------------------------------------------------------

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** What a collection's pages held that was no item: counted by `graphGetAll`, never read as no items. */
export interface SkippedItems {
  skipped: number;
}

/**
 * Every item of a paged collection, in order. Stops at a page without a
 * following link, at two empty pages in a row, at a link read already and at
 * a page that repeats the one before it; fails after more than 100 pages,
 * and at a page that is no collection (no list of items: a proxy's answer, a
 * changed service), which is no empty one. An item that is no object is left
 * out and counted in `skipped`.
 */
export async function graphGetAll<T = unknown>(path: string, beta = false, skipped?: SkippedItems): Promise<T[]> {
  const base = beta ? GRAPH_BASE_URLS.beta : GRAPH_BASE_URLS.v1;
  const read = new Set<string>();
  const items: T[] = [];
  let previous: string | null = null;
  let emptyInRow = 0;
  let current = path;
  for (;;) {
    read.add(current);
    const page = await graphGet(current, beta);
    if (!isObject(page) || !Array.isArray(page.value)) throw unreadableAnswer(`oväntat svar från Graph: ingen lista av poster för ${path.split("?")[0]}`);
    const value = page.value.filter(isObject) as T[];
    if (skipped) skipped.skipped += page.value.length - value.length;
    items.push(...value);
    const link = isObject(page) ? page["@odata.nextLink"] : undefined;
    if (typeof link !== "string" || link === "") return items;
    if (!link.startsWith(`${base}/`)) throw new Error(`Oväntad nextLink från Graph: ${link}`);
    const next = link.slice(base.length);
    if (value.length === 0) {
      emptyInRow += 1;
      if (emptyInRow >= 2) return items;
    } else {
      emptyInRow = 0;
    }
    if (read.has(next)) return items;
    const text = JSON.stringify(value);
    if (value.length > 0 && text === previous) return items;
    previous = text;
    if (read.size > MAX_PAGES) {
      throw new Error(`Fler än ${MAX_PAGES} sidor för ${path} (${items.length} poster hämtade). Avbrutet.`);
    }
    current = next;
  }
}

export type Settled<T> = { status: "fulfilled"; value: T } | { status: "rejected"; reason: unknown };

/** Runs `operation` over `items`, at most `limit` at a time; one settled result per item, in input order. */
export async function mapLimited<I, T>(
  items: readonly I[],
  limit: number,
  operation: (item: I) => Promise<T>,
): Promise<Settled<T>[]> {
  const results: Settled<T>[] = new Array(items.length);
  let nextIndex = 0;
  const worker = async () => {
    while (nextIndex < items.length) {
      const index = nextIndex;
      nextIndex += 1;
      try {
        results[index] = { status: "fulfilled", value: await operation(items[index]!) };
      } catch (reason) {
        results[index] = { status: "rejected", reason };
      }
    }
  };
  const workers = Math.min(Math.max(1, Math.floor(limit)), items.length);
  await Promise.all(Array.from({ length: workers }, worker));
  return results;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

/** A user's display name, or null (an id of the wrong form is never sent). */
export async function getUserDisplayName(oid: string): Promise<string | null> {
  if (!isUserId(oid)) return null;
  try {
    const user = await graphGet(`/users/${oid}?$select=displayName`);
    const name = isObject(user) ? user.displayName : null;
    return typeof name === "string" && name !== "" ? name : null;
  } catch {
    return null;
  }
}

export function listMyPlannerTasks<T = Record<string, unknown>>(skipped?: SkippedItems): Promise<T[]> {
  return graphGetAll<T>("/me/planner/tasks", false, skipped);
}

export async function getPlannerTask<T = Record<string, unknown>>(taskId: string): Promise<T> {
  return graphGet<T>(`/planner/tasks/${checkPlannerTaskId(taskId)}`);
}

export async function getPlannerTaskDetails<T = Record<string, unknown>>(taskId: string): Promise<T> {
  return graphGet<T>(`/planner/tasks/${checkPlannerTaskId(taskId)}/details`);
}

export async function getPlan<T = Record<string, unknown>>(planId: string): Promise<T> {
  return graphGet<T>(`/planner/plans/${checkPlanId(planId)}`);
}

export async function listGroupPlans<T = Record<string, unknown>>(groupId: string): Promise<T[]> {
  return graphGetAll<T>(`/groups/${checkGroupId(groupId)}/planner/plans`);
}

export function groupDriveRoot(groupId: string): string {
  return `/groups/${checkGroupId(groupId)}/drive/root`;
}

/** The path of one chat message of a Planner task; both ids checked, the task's first. */
export function taskMessagePath(taskId: string, messageId: string): string {
  checkTodoId(taskId);
  checkTodoId(messageId);
  return `/planner/tasks/${taskId}/messages/${messageId}`;
}

/** The chat messages of a Planner task (beta); none when the task has no chat (404). */
export async function listTaskMessages<T = Record<string, unknown>>(taskId: string): Promise<T[]> {
  try {
    return await graphGetAll<T>(`/planner/tasks/${checkTodoId(taskId)}/messages`, true);
  } catch (failure) {
    if (isNotFound(failure)) return [];
    throw failure;
  }
}

export async function listTodoTasks<T = Record<string, unknown>>(listId: string): Promise<T[]> {
  return graphGetAll<T>(`/me/todo/lists/${checkTodoId(listId)}/tasks?$expand=linkedResources`);
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

export async function deletePlannerTask(taskId: string, etag?: string | null): Promise<unknown> {
  return graphDelete(`/planner/tasks/${checkPlannerTaskId(taskId)}`, etag);
}

export async function deleteDriveItem(driveId: string, itemId: string): Promise<void> {
  checkDriveIds(driveId, itemId);
  await graphDelete(`/drives/${driveId}/items/${itemId}`);
}

/** Sets a To Do task's status; true when the answer agrees (or says nothing). */
export async function setTodoTaskStatus(listId: string, taskId: string, completed: boolean): Promise<boolean> {
  const status = completed ? "completed" : "notStarted";
  const answer = await graphPatch(`/me/todo/lists/${checkTodoId(listId)}/tasks/${checkTodoId(taskId)}`, "", {
    status,
  });
  const said = isObject(answer) ? answer.status : undefined;
  return typeof said !== "string" || said === status;
}
