// The change exchange with the backend service: the push of the change queue
// in batches, the pull of the other devices' changes from the stored cursor,
// and the captures (tasks that reached the service from elsewhere), each
// through the bridge's backend commands. The service numbers its log; the
// cursor is the number of the last row applied here, stored in the same
// write as the page it ends.

import { invoke } from "../bridge";
import type { QueuedChange } from "../data/types";
import {
  countQueue,
  deleteAcknowledged,
  getDeviceId,
  pendingChanges,
  readCursor,
  settleInFlight,
  takePendingChanges,
  writeCursorIn,
} from "../store/changeLog";
import { createTaskFromCapture } from "../store/external";
import { loadAccount } from "../store/settings";
import { write } from "../store/writes";
import {
  type ApplyReport,
  type BackendChange,
  applyPreparedIn,
  applyRemoteChangesIn,
  cutPullBatch,
  emptyApplyReport,
  isRuleRefusal,
  preparePage,
  refusedRowText,
} from "./apply";
import { serviceRequest } from "./serviceRequests";
import { unreadableAnswer } from "./shownError";

/** Changes per push request and the limit of every pull request. */
export const CHANGE_BATCH = 500;

/** Why a push refuses to send the queue of the account kept here to another one signed in. */
export const OTHER_ACCOUNT_QUEUE_TEXT =
  "Ändringarna som väntar hör till ett annat konto än det som är inloggat och skickas inte. " +
  "Logga in med det kontot igen för att skicka dem.";

/**
 * Refuses when another account is signed in than the one the local data
 * belong to: its changes never go to that account's log. Signed out, the
 * request itself fails with its own text.
 */
async function checkQueueOwner(): Promise<void> {
  const kept = await loadAccount();
  if (kept === null) return;
  let status: { signed_in?: unknown; oid?: unknown } | null;
  try {
    status = await invoke<{ signed_in?: unknown; oid?: unknown }>("auth_status");
  } catch {
    return;
  }
  // Object ids are GUIDs: their case carries no meaning.
  const other = typeof status?.oid === "string" && status.oid !== "" && status.oid.toLowerCase() !== kept.oid.toLowerCase();
  if (status?.signed_in === true && other) {
    throw new Error(OTHER_ACCOUNT_QUEUE_TEXT);
  }
}

export interface ApiMe {
  display_name: string;
  version: number;
}

export interface ChangePushReport {
  accepted: number;
  duplicates: number;
  version: number;
  remaining: number;
}

export interface ChangePullReport extends ApplyReport {
  fetched: number;
  cursor: number;
  changed: boolean;
  /** Rows that the database refused, each said in words; the pull went on past them. */
  refused: string[];
}

export interface CaptureReport {
  hämtade: number;
  skapade: number;
  kvitterade: number;
  errors: string[];
}

export interface BackendSyncReport {
  push: ChangePushReport | null;
  pull: ChangePullReport | null;
  fångst: CaptureReport | null;
  errors: string[];
}

interface ServerCapture {
  id: string;
  task_id: string;
  title: string;
  notes: string | null;
  source_type: string | null;
  source_url: string | null;
  source_label: string | null;
}

export function apiGet<T = unknown>(path: string): Promise<T> {
  return serviceRequest<T>("api_get", { path });
}

export function apiPost<T = unknown>(path: string, body: unknown): Promise<T> {
  return serviceRequest<T>("api_post", { path, body });
}

export async function isApiConfigured(): Promise<boolean> {
  return (await invoke<boolean>("api_configured")) === true;
}

export function getApiBaseUrl(): Promise<string> {
  return invoke<string>("api_base_url");
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function unexpected(path: string): Error {
  return unreadableAnswer(`Oväntat svar från backend på ${path}.`);
}

export async function fetchApiMe(): Promise<ApiMe> {
  const answer = await apiGet("/api/me");
  if (!isObject(answer) || typeof answer.display_name !== "string" || !isNumber(answer.version)) {
    throw unexpected("/api/me");
  }
  return { display_name: answer.display_name, version: answer.version };
}

/**
 * Sends the queue in batches of CHANGE_BATCH until a batch is short. Each
 * answered batch leaves the queue by its change ids (rows written meanwhile
 * stay); a failed request ends the push with the batch still queued.
 *
 * The account check comes before any batch is read, and a batch is marked
 * in flight in the same step that reads it: a purge of a row whose creation
 * is being sent then records the deletion instead of dropping the creation.
 */
export async function pushChanges(): Promise<ChangePushReport> {
  const device = await getDeviceId();
  const report: ChangePushReport = { accepted: 0, duplicates: 0, version: 0, remaining: 0 };
  if ((await pendingChanges(1)).length > 0) await checkQueueOwner();
  for (;;) {
    const batch: QueuedChange[] = await takePendingChanges(CHANGE_BATCH);
    if (batch.length === 0) break;
    const ids = batch.map((change) => change.change_id);
    let answered = false;
    try {
      const changes = batch.map(({ change_id, entity_type, entity_id, field, value, occurred_at }) => ({
        change_id,
        entity_type,
        entity_id,
        field,
        value,
        occurred_at,
      }));
      const answer = await apiPost("/api/changes", { device_id: device, changes });
      if (
        !isObject(answer) ||
        !isNumber(answer.accepted) ||
        !isNumber(answer.duplicates) ||
        !isNumber(answer.version)
      ) {
        throw unexpected("/api/changes");
      }
      await deleteAcknowledged(ids);
      answered = true;
      report.accepted += answer.accepted;
      report.duplicates += answer.duplicates;
      report.version = answer.version;
    } finally {
      // A batch whose request failed stays marked: the service may have
      // stored it before its answer was lost.
      if (answered) settleInFlight(ids);
    }
    if (batch.length < CHANGE_BATCH) break;
  }
  report.remaining = await countQueue();
  return report;
}

function readPage(answer: unknown): { changes: BackendChange[]; hasMore: boolean } {
  if (!isObject(answer) || !Array.isArray(answer.changes) || typeof answer.has_more !== "boolean") {
    throw unexpected("/api/changes");
  }
  for (const row of answer.changes) {
    if (
      !isObject(row) ||
      typeof row.entity_type !== "string" ||
      typeof row.entity_id !== "string" ||
      typeof row.field !== "string" ||
      !(row.value === null || typeof row.value === "string") ||
      typeof row.occurred_at !== "string" ||
      typeof row.device_id !== "string" ||
      !isNumber(row.version)
    ) {
      throw unexpected("/api/changes");
    }
  }
  return { changes: answer.changes as BackendChange[], hasMore: answer.has_more };
}

function fetchPage(since: number): Promise<{ changes: BackendChange[]; hasMore: boolean }> {
  return apiGet(`/api/changes?since=${since}&limit=${CHANGE_BATCH}`).then(readPage);
}

/** Why a pull stopped: the service answered rows, and none of them could move the cursor. */
export function stalledPullText(since: number): string {
  return `Hämtningen från backend kom inte framåt: ändringarna efter version ${since} gick inte att använda.`;
}

/**
 * Fetches and applies pages from the stored cursor until the service has no
 * more. Each page lands as one write together with the cursor after it.
 * When a page's cut would apply nothing (a creation whose required fields
 * lie further on: they were written again after it, while more changes
 * queued behind it on its device), the following pages are read too, as
 * far as needed, and the whole is applied at once. A pull therefore always
 * moves the cursor when the service has rows; one that cannot is an error.
 *
 * While a page is applied, the page after its last row is already being
 * fetched: the cursor almost always ends there, and the request and the
 * write then overlap. When the cursor ends elsewhere the early answer is
 * dropped and the page is fetched from the cursor as usual; a failure of an
 * answer that is never used is never seen.
 */
export async function pullChanges(): Promise<ChangePullReport> {
  const report: ChangePullReport = {
    ...emptyApplyReport(),
    fetched: 0,
    cursor: await readCursor(),
    changed: false,
    refused: [],
  };
  const device = await getDeviceId();
  let early: { since: number; page: Promise<{ changes: BackendChange[]; hasMore: boolean }> } | null = null;
  const fetchFrom = (since: number) => {
    const found = early !== null && early.since === since ? early.page : null;
    early = null;
    return found ?? fetchPage(since);
  };
  const fetchAhead = (since: number) => {
    const page = fetchPage(since);
    page.catch(() => undefined);
    early = { since, page };
  };
  for (;;) {
    const since = await readCursor();
    let { changes, hasMore } = await fetchFrom(since);
    report.fetched += changes.length;
    if (changes.length === 0) return report;

    while (hasMore && cutPullBatch(changes, hasMore, device).kept.length === 0) {
      const next = await fetchFrom(changes[changes.length - 1]!.version);
      report.fetched += next.changes.length;
      if (next.changes.length === 0) {
        hasMore = false;
      } else {
        changes = [...changes, ...next.changes];
        hasMore = next.hasMore;
      }
    }
    if (hasMore) fetchAhead(changes[changes.length - 1]!.version);
    const result = await applyPage(changes, hasMore, since);
    if (result === null) throw new Error(stalledPullText(since));
    const { page, cursor, refused } = result;
    for (const key of Object.keys(page) as (keyof ApplyReport)[]) report[key] += page[key];
    report.refused.push(...refused);
    report.cursor = cursor;
    report.changed ||= page.applied + page.created + page.purged + page.merged > 0;
    if (!hasMore) return report;
  }
}

/**
 * Applies one page and stores the cursor after it, as one write; null when
 * the page's cut leaves nothing to apply or would not move the cursor. When
 * the database refuses the page for a rule one of its rows breaks, the page
 * is applied again a row at a time: the refused rows are reported and passed
 * over (applying them again could never succeed), the others land, and the
 * cursor moves on. Any other failure leaves the cursor where it was.
 */
async function applyPage(
  rows: readonly BackendChange[],
  hasMore: boolean,
  since: number,
): Promise<{ page: ApplyReport; cursor: number; refused: string[] } | null> {
  try {
    return await write(async (batch) => {
      const { report, cursor, refused } = await applyRemoteChangesIn(batch, rows, hasMore);
      if (cursor === null || cursor <= since) {
        batch.statements.length = 0;
        return null;
      }
      writeCursorIn(batch, cursor);
      return { page: report, cursor, refused };
    });
  } catch (failure) {
    if (!isRuleRefusal(failure)) throw failure;
  }
  const prepared = await preparePage(rows, hasMore);
  const cursor = prepared.cursor;
  if (cursor === null || cursor <= since) return null;
  const page = emptyApplyReport();
  const refused = [...prepared.refused];
  for (const position of prepared.kept.keys()) {
    try {
      const report = await write((batch) => applyPreparedIn(batch, prepared, [position]));
      for (const key of Object.keys(page) as (keyof ApplyReport)[]) page[key] += report[key];
    } catch (failure) {
      if (!isRuleRefusal(failure)) throw failure;
      page.unknown += 1;
      refused.push(refusedRowText(prepared.kept[position]!, failure));
    }
  }
  await write(async (batch) => writeCursorIn(batch, cursor));
  return { page, cursor, refused };
}

function readCapture(value: unknown): ServerCapture {
  const text = (v: unknown) => (typeof v === "string" ? v : null);
  if (!isObject(value) || typeof value.id !== "string" || typeof value.task_id !== "string") {
    throw unexpected("/api/captures");
  }
  return {
    id: value.id,
    task_id: value.task_id,
    title: text(value.title) ?? "",
    notes: text(value.notes),
    source_type: text(value.source_type),
    source_url: text(value.source_url),
    source_label: text(value.source_label),
  };
}

/** Fetches the captures, makes their inbox tasks and acknowledges those that were dealt with. */
export async function pullCaptures(): Promise<CaptureReport> {
  const report: CaptureReport = { hämtade: 0, skapade: 0, kvitterade: 0, errors: [] };
  const answer = await apiGet("/api/captures");
  if (!isObject(answer) || !Array.isArray(answer.captures)) throw unexpected("/api/captures");
  report.hämtade = answer.captures.length;
  if (answer.captures.length === 0) return report;
  const ids: string[] = [];
  for (const raw of answer.captures) {
    try {
      const capture = readCapture(raw);
      if (await createTaskFromCapture({ ...capture, notes: capture.notes ?? "" })) report.skapade += 1;
      ids.push(capture.id);
    } catch (error) {
      report.errors.push(errorText(error));
    }
  }
  if (ids.length > 0) {
    const ack = await apiPost("/api/captures/ack", { ids });
    if (!isObject(ack) || !isNumber(ack.acked)) throw unexpected("/api/captures/ack");
    report.kvitterade = ack.acked;
  }
  return report;
}

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Push, then pull, then captures, each on its own: never fails; the texts of what failed are in `errors`. */
export async function syncBackend(): Promise<BackendSyncReport> {
  const report: BackendSyncReport = { push: null, pull: null, fångst: null, errors: [] };
  try {
    report.push = await pushChanges();
  } catch (error) {
    report.errors.push(errorText(error));
  }
  try {
    report.pull = await pullChanges();
    report.errors.push(...report.pull.refused);
  } catch (error) {
    report.errors.push(errorText(error));
  }
  try {
    report.fångst = await pullCaptures();
    report.errors.push(...report.fångst.errors);
  } catch (error) {
    report.errors.push(errorText(error));
  }
  return report;
}
