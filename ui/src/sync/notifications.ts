// Notifications: what happened to the user's data without their doing (a
// Planner task deleted or taken away by someone else, a local change that
// Planner overrode). A notification's id is derived from the event and its
// UTC date, so two devices that discover one event on one day make one row;
// rows travel between devices like other data, so one read is read on all.

import { insertRowIn, logCreatedIn, logPurgedIn } from "../store/changeLog";
import { nowIso, select } from "../store/db";
import { notificationId } from "../store/derivedIds";
import { updateRowIn } from "../store/structure";
import { write } from "../store/writes";

export interface NotificationInput {
  /** The derived-id kind text of the event. */
  sort: string;
  /** The event's key. */
  nyckel: string;
  /** When it happened; now when absent. */
  occurredAt?: string;
  kind: string;
  title: string;
  body?: string;
  refType?: string | null;
  refId?: string | null;
}

/** Read notifications older than this are pruned. */
export const NOTIFICATION_KEEP_HOURS = 720;

/** Creates the notification unless one with its id exists, read or not; true when created. */
export async function createNotification(input: NotificationInput): Promise<boolean> {
  const occurred = input.occurredAt ?? nowIso();
  const id = await notificationId(input.sort, input.nyckel, occurred);
  return write(async (batch) => {
    const found = await select("SELECT 1 AS found FROM notifications WHERE id = $1", [id]);
    if (found.length > 0) return false;
    const now = nowIso();
    const row = await insertRowIn(batch, "notifications", {
      id,
      kind: input.kind,
      title: input.title,
      body: input.body ?? "",
      occurred_at: occurred,
      ref_type: input.refType ?? null,
      ref_id: input.refId ?? null,
      created_at: now,
      updated_at: now,
    });
    await logCreatedIn(batch, "notification", "notifications", id, [], row);
    return true;
  });
}

/** Marks one notification read, recorded for the other devices. */
export function markNotificationRead(id: string): Promise<void> {
  return write((batch) => updateRowIn(batch, "notifications", id, { read_at: nowIso() }));
}

/** Marks every unread notification read, in one write; how many. */
export function markAllNotificationsRead(): Promise<number> {
  return write(async (batch) => {
    const unread = await select<{ id: string }>("SELECT id FROM notifications WHERE read_at IS NULL ORDER BY id");
    const now = nowIso();
    for (const { id } of unread) await updateRowIn(batch, "notifications", id, { read_at: now });
    return unread.length;
  });
}

/** Deletes for good the read notifications older than 720 hours, each purge recorded; how many. */
export function pruneNotifications(): Promise<number> {
  return write(async (batch) => {
    const cut = new Date(Date.now() - NOTIFICATION_KEEP_HOURS * 3_600_000).toISOString().replace(/\.\d{3}Z$/, "Z");
    const old = await select<{ id: string }>(
      "SELECT id FROM notifications WHERE read_at IS NOT NULL AND occurred_at < $1 ORDER BY id",
      [cut],
    );
    for (const { id } of old) {
      batch.add("DELETE FROM notifications WHERE id = $1", [id]);
      await logPurgedIn(batch, "notification", id);
    }
    return old.length;
  });
}
