// Notifications against a real database through the bridge host: made once
// per event and day, marked read with a change record, old read ones pruned.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emptyTables, HERE, insert, rows, sql, usePageHost } from "../test/testRows";
import { setSetting } from "../store/settings";
import { createNotification, markAllNotificationsRead, pruneNotifications } from "./notifications";

const NOW = "2026-07-01T12:00:00Z";
const hoursBefore = (hours: number) => new Date(Date.parse(NOW) - hours * 3_600_000).toISOString().replace(/\.\d{3}Z$/, "Z");

const removed = (nyckel: string, occurredAt?: string) =>
  createNotification({
    sort: "avisering.planner.borttagen",
    nyckel,
    occurredAt,
    kind: "planner_borttagen",
    title: "Borttagen i Planner",
  });

describe("notifications", () => {
  usePageHost();
  beforeEach(async () => {
    await emptyTables();
    await sql("DELETE FROM notifications");
    await setSetting("sync.device_id", HERE);
    vi.useFakeTimers({ now: new Date(NOW), toFake: ["Date"] });
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["the same event on the same UTC day", "2026-07-01T01:00:00Z", "2026-07-01T23:59:59Z", 1],
    ["the same event on either side of midnight UTC", "2026-06-30T23:59:59Z", "2026-07-01T00:00:00Z", 2],
    ["the same event months later", "2026-01-01T10:00:00Z", "2026-07-01T10:00:00Z", 2],
  ])("%s", async (_, first, second, count) => {
    expect(await removed("PT-1", first)).toBe(true);
    expect(await removed("PT-1", second)).toBe(count === 2);
    expect(await rows("SELECT id FROM notifications")).toHaveLength(count);
  });

  it("a created notification is recorded with its fields for the other devices", async () => {
    await removed("PT-2");
    const fields = await rows<{ field: string }>("SELECT field FROM change_queue ORDER BY seq");
    expect(fields.map((f) => f.field)).toEqual(["created", "kind", "title", "occurred_at"]);
  });

  it("marking all read marks five, each recorded", async () => {
    for (let i = 0; i < 5; i += 1) await removed(`PT-${i}`);
    await sql("DELETE FROM change_queue");
    expect(await markAllNotificationsRead()).toBe(5);
    expect(await rows("SELECT id FROM notifications WHERE read_at IS NULL")).toEqual([]);
    expect(await rows("SELECT value FROM change_queue WHERE field = 'read_at'")).toEqual(
      Array.from({ length: 5 }, () => ({ value: NOW })),
    );
  });

  it("pruning deletes read ones older than 720 hours and records their purge; unread ones stay", async () => {
    const row = (id: string, occurred: string, read: string | null) =>
      insert("notifications", {
        id, kind: "k", title: "t", occurred_at: occurred, read_at: read, created_at: occurred, updated_at: occurred,
      });
    await row("n-old-read", hoursBefore(721), hoursBefore(700));
    await row("n-young-read", hoursBefore(719), hoursBefore(700));
    await row("n-old-unread", hoursBefore(2000), null);
    expect(await pruneNotifications()).toBe(1);
    expect(await rows("SELECT id FROM notifications ORDER BY id")).toEqual([{ id: "n-old-unread" }, { id: "n-young-read" }]);
    expect(await rows("SELECT entity_id, field FROM change_queue")).toEqual([{ entity_id: "n-old-read", field: "purged" }]);
  });
});
