// The write tests' frame around the store's row fixtures: one bridge host per
// test file, every table emptied before each test, each test run at one fixed
// moment, and the change queue read back as plain tuples. Only test files
// import this.

import { afterAll, afterEach, beforeAll, beforeEach, vi } from "vitest";
import type { BridgeHost } from "../bridge/host";
import { closeHost, emptyTables, insert, openHost, rows } from "./testRows";

export { area, EARLIER, heading, item, project, rows, sql, tag, task } from "./testRows";

/** The moment every write of a test happens at; 10:00 UTC is the same date from UTC−10 to UTC+13. */
export const NOW = "2026-05-13T10:00:00Z";
export const TODAY = "2026-05-13";

export const link = (taskId: string, tagId: string) => insert("task_tags", { task_id: taskId, tag_id: tagId });

/** Starts a host for the file, empties the tables before each test and runs each test at NOW. */
export function useStoreHost(): void {
  let host: BridgeHost | undefined;
  beforeAll(async () => {
    host = await openHost();
  });
  afterAll(async () => {
    await closeHost(host);
  });
  beforeEach(async () => {
    await emptyTables();
    vi.useFakeTimers({ now: new Date(NOW), toFake: ["Date"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });
}

export type ChangeTuple = [string, string, string, string | null];

/** The queue in order as [entity type, entity id, field, value]; ids outside `known` show as "ny". */
export async function records(known: ReadonlySet<string> | null = null): Promise<ChangeTuple[]> {
  const queued = await rows<{ entity_type: string; entity_id: string; field: string; value: string | null }>(
    "SELECT entity_type, entity_id, field, value FROM change_queue ORDER BY seq",
  );
  return queued.map((r) => [
    r.entity_type,
    known === null || known.has(r.entity_id) ? r.entity_id : "ny",
    r.field,
    r.value,
  ]);
}
