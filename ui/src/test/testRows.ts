/// <reference types="node" />
// Test support for the store's tests against the bridge host: a host per
// test file as the page's transport, plain row inserts for fixtures, and
// files in the attachment store made old enough for a purge to remove.
// Never imported by the page.

import { utimesSync } from "node:fs";
import { afterAll, beforeAll } from "vitest";
import { invoke, setTransport } from "../bridge";
import { startBridgeHost, type BridgeHost } from "../bridge/host";
import { getDatabase } from "../store/db";
import { setSetting } from "../store/settings";

export const HERE = "enhet-har";
export const THERE = "enhet-dar";
export const EARLIER = "2026-05-01T08:00:00Z";
export const stamps = { created_at: EARLIER, updated_at: EARLIER };

/** Starts a host and makes it the transport of this page, the main window's. */
export async function startPageHost(): Promise<BridgeHost> {
  const host = await startBridgeHost();
  setTransport(host.transport("main"));
  return host;
}

/** Starts a host, makes it this page's transport and fixes this device's id. */
export async function openHost(): Promise<BridgeHost> {
  const host = await startPageHost();
  await setSetting("sync.device_id", HERE);
  return host;
}

export async function closeHost(host: BridgeHost | undefined): Promise<void> {
  setTransport(null);
  await host?.close();
}

/** One host as this page's transport for the enclosing file or describe block. */
export function usePageHost(): void {
  let host: BridgeHost | undefined;
  beforeAll(async () => {
    host = await startPageHost();
  });
  afterAll(() => closeHost(host));
}

/**
 * Runs `act` on this page while another window (the quick-entry panel) runs
 * `query` right before the page's first batch goes out: a write that lands
 * between a store write's reads and its own statements.
 */
export async function withWriteBetween(
  host: BridgeHost,
  query: string,
  values: readonly unknown[],
  act: () => Promise<unknown>,
): Promise<void> {
  const page = host.transport("main");
  let done = false;
  setTransport({
    ...page,
    invoke: async (cmd, args) => {
      if (cmd === "sql:batch" && !done) {
        done = true;
        await host.transport("quickentry").invoke("sql:execute", { db: "sqlite:vimra.db", query, values });
      }
      return page.invoke(cmd, args);
    },
  });
  try {
    await act();
  } finally {
    setTransport(page);
  }
  if (!done) throw new Error("ingen batch skickades");
}

export async function sql(query: string, values: readonly unknown[] = []): Promise<void> {
  await (await getDatabase()).execute(query, values);
}

export async function rows<T = Record<string, unknown>>(query: string, values: readonly unknown[] = []): Promise<T[]> {
  return (await getDatabase()).select<T>(query, values);
}

/** Inserts one row; the table and column names are the test's own literals. */
export function insert(table: string, row: Record<string, unknown>): Promise<void> {
  const names = Object.keys(row);
  return sql(
    `INSERT INTO ${table} (${names.join(", ")}) VALUES (${names.map((_, i) => `$${i + 1}`).join(", ")})`,
    Object.values(row),
  );
}

export const area = (id: string, extra: Record<string, unknown> = {}) =>
  insert("areas", { id, name: id, sort_index: "a0", ...stamps, ...extra });
export const project = (id: string, extra: Record<string, unknown> = {}) =>
  insert("projects", { id, name: id, sort_index: "a0", ...stamps, ...extra });
export const heading = (id: string, projectId: string, extra: Record<string, unknown> = {}) =>
  insert("headings", { id, project_id: projectId, name: id, sort_index: "a0", ...stamps, ...extra });
export const task = (id: string, extra: Record<string, unknown> = {}) =>
  insert("tasks", { id, title: id, sort_index: "a0", ...stamps, ...extra });
export const item = (id: string, taskId: string, extra: Record<string, unknown> = {}) =>
  insert("checklist_items", { id, task_id: taskId, sort_index: "a0", ...stamps, ...extra });
export const comment = (id: string, taskId: string, extra: Record<string, unknown> = {}) =>
  insert("comments", { id, task_id: taskId, written_at: EARLIER, ...stamps, ...extra });
export const tag = (id: string, extra: Record<string, unknown> = {}) =>
  insert("tags", { id, name: id, sort_index: "a0", ...stamps, ...extra });
export const attachment = (
  id: string,
  owner: [type: string, id: string],
  extra: Record<string, unknown> = {},
) =>
  insert("attachments", {
    id,
    attachable_type: owner[0],
    attachable_id: owner[1],
    filename: `${id}.txt`,
    sort_index: "a0",
    ...stamps,
    ...extra,
  });

/** A queued record as if written here earlier: `created` still queued means never sent. */
export const queued = (entityType: string, entityId: string, field: string, value: string | null = "1") =>
  insert("change_queue", {
    change_id: `${entityType}-${entityId}-${field}`,
    entity_type: entityType,
    entity_id: entityId,
    field,
    value,
    occurred_at: EARLIER,
  });

/** The `created` clock row that names the device that created a row. */
export const createdClock = (entityType: string, entityId: string, device: string) =>
  insert("field_clock", {
    entity_type: entityType,
    entity_id: entityId,
    field: "created",
    occurred_at: EARLIER,
    device_id: device,
  });

/** The tables the store's tests empty before each case, children first. */
export const ALL_TABLES = [
  "attachments",
  "comments",
  "checklist_items",
  "task_tags",
  "tasks",
  "headings",
  "projects",
  "areas",
  "tags",
  "filters",
  "change_queue",
  "field_clock",
  "cloud_deletions",
  "planner_reference_removals",
  "app_log",
] as const;

export async function emptyTables(): Promise<void> {
  for (const table of ALL_TABLES) await sql(`DELETE FROM ${table}`);
}

// A fixed moment long past, whatever clock a test has set.
const LONG_AGO_S = Date.UTC(2020, 0, 1) / 1000;

/**
 * A file saved in the attachment store, its modification time set years
 * back so that a purge does not spare it as freshly saved. Returns its path.
 */
export async function storedFile(name: string, content: string): Promise<string> {
  const stored = await invoke<{ path: string }>("save_attachment_bytes", {
    base64Data: Buffer.from(content).toString("base64"),
    filename: name,
  });
  utimesSync(stored.path, LONG_AGO_S, LONG_AGO_S);
  return stored.path;
}
