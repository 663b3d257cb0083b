// Derived ids: the UUIDs of rows that several devices of the same user
// discover on their own (a Planner task, a flagged mail, a Planner chat
// message, a link on a Planner task, a notification about Planner). Each is computed from a fixed
// namespace text, a kind and a key, so independent discoveries land in the
// same row. No state and no cache: one SHA-256 over a short text per id.

import type { DerivedId } from "../data/types";
import { parseIsoSeconds } from "./changeLog";
import { nowIso } from "./db";

/**
 * The namespace of every derived id. NEVER CHANGE THIS TEXT: every derived id
 * already stored on any device, and on the backend, depends on it, and every
 * installation that shares data through the backend must use the same one.
 * Plain ASCII, so that its bytes are the same in any encoding.
 */
export const DERIVED_ID_NAMESPACE = "vimra.derived-id.v1";

/** The kinds, each an id space of its own. */
export const DERIVED_ID_KINDS = {
  /** Key: the Planner task's id. */
  plannerTask: "planner.task",
  /** Key: the mail's Exchange id (`todo_external_id`). */
  todoExternalId: "todo.externalId",
  /** Key: the chat message's id. */
  plannerPost: "planner.post",
  /** A link on a Planner task, as an attachment of the task. Key: the task's id, a line feed and the link. */
  plannerReference: "planner.reference",
  /** A Planner task was removed. Key: the Planner task's id. */
  aviseringBorttagen: "avisering.planner.borttagen",
  /** A Planner task is no longer assigned to the user. Key: the task's id, and a line feed and its etag when known. */
  aviseringOmtilldelad: "avisering.planner.omtilldelad",
  /** A local change was overwritten by Planner's version. Key: the Planner task's id. */
  aviseringKonflikt: "avisering.planner.konflikt",
} as const;

export type DerivedIdKind = (typeof DERIVED_ID_KINDS)[keyof typeof DERIVED_ID_KINDS];

/** Columns whose value names an outside thing, and the kind of the id derived from it. */
export const derivedIdKindOfColumn: Readonly<Record<"planner_task_id" | "todo_external_id", DerivedIdKind>> = {
  planner_task_id: DERIVED_ID_KINDS.plannerTask,
  todo_external_id: DERIVED_ID_KINDS.todoExternalId,
};

/**
 * A digest's first 16 bytes as a version 8 UUID (RFC 9562): the version
 * nibble set to 8, the variant bits to 10, lower-case hex as 8-4-4-4-12.
 */
export function uuidFromDigest(digest: ArrayBuffer | Uint8Array): DerivedId {
  const source = digest instanceof Uint8Array ? digest : new Uint8Array(digest);
  if (source.length < 16) throw new Error(`För kort kontrollsumma för ett id: ${source.length} byte`);
  const bytes = source.slice(0, 16);
  bytes[6] = (bytes[6]! & 0x0f) | 0x80;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** The id of `key` under `kind`: SHA-256 of namespace, kind and key, each on a line of its own. */
export async function derivedId(kind: string, key: string): Promise<DerivedId> {
  const text = `${DERIVED_ID_NAMESPACE}\n${kind}\n${key}`;
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return uuidFromDigest(digest);
}

/** The UTC calendar date of a time; the first 10 characters of a text that is no time. */
export function utcDateOf(time: string): string {
  const ms = parseIsoSeconds(time);
  return ms === null ? String(time).slice(0, 10) : new Date(ms).toISOString().slice(0, 10);
}

/**
 * The id of a notification: the event's UTC date joins the key, so the same
 * kind of event on the same object on another day is a new notification.
 * `occurredAt` defaults to now.
 */
export function notificationId(kind: string, key: string, occurredAt: string = nowIso()): Promise<DerivedId> {
  return derivedId(kind, `${key}\n${utcDateOf(occurredAt)}`);
}
