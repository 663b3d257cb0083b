// What the sidebar's counts must come to, taken the slow way: each open view's
// count and overdue badge the length of its list, the logbook's and the
// trash's likewise, each tag's count a full scan of its open, visible tasks,
// each saved filter's count the length of its list. Shared by the views'
// property tests and the seeded test of the counts the database keeps.

import { expect } from "vitest";
import { getDatabase, todayLocal } from "../store/db";
import { loadFilterContext, loadFiltersWithCounts, loadFilterTasks, loadTags } from "../store/reads";
import { loadTrashItems, loadViewCounts, loadViewTasks, openTest, openViews, visibilityTest } from "../store/views";

/** Each live tag's open, visible tasks, one sub-select per tag over the task rows. */
export const SCANNED_TAGS =
  "SELECT g.id, (SELECT COUNT(*) FROM task_tags tt JOIN tasks t NOT INDEXED ON t.id = tt.task_id " +
  `WHERE tt.tag_id = g.id AND ${openTest("t")} AND ${visibilityTest("t")}) AS task_count ` +
  "FROM tags g WHERE g.deleted_at IS NULL ORDER BY g.sort_index, g.id";

/** An assertion's message, with what came before it when one is named. */
const said = (what: string, after: string) => (after === "" ? what : `${what} after ${after}`);

/** Every view's count and overdue badge is the length of its list. */
export async function expectViewCountsOfLists(after = ""): Promise<void> {
  const today = todayLocal();
  const counts = await loadViewCounts();
  for (const view of openViews) {
    const list = await loadViewTasks(view);
    expect(counts[view], said(view, after)).toBe(list.length);
    expect(counts.overdue[view], said(`overdue ${view}`, after)).toBe(
      list.filter((t) => t.deadline !== null && t.deadline <= today).length,
    );
  }
  expect(counts.logbook, said("logbook", after)).toBe((await loadViewTasks("logbook")).length);
  expect(counts.trash, said("trash", after)).toBe((await loadTrashItems()).length);
}

/** Every tag's count is that of a full scan. */
export async function expectTagCountsOfScan(after = ""): Promise<void> {
  const db = await getDatabase();
  expect((await loadTags()).map((g) => [g.id, g.task_count]), said("tags", after)).toEqual(
    (await db.select<{ id: string; task_count: number }>(SCANNED_TAGS)).map((g) => [g.id, g.task_count]),
  );
}

/**
 * Every saved filter's count is the length of its list; a refused or blank
 * filter counts nothing. Gives the filters as read with their counts.
 */
export async function expectFilterCountsOfLists(after = ""): Promise<Awaited<ReturnType<typeof loadFiltersWithCounts>>> {
  const context = await loadFilterContext();
  const filters = await loadFiltersWithCounts();
  for (const filter of filters) {
    const listed = filter.error === null && filter.query.trim() !== "";
    const expected = listed ? (await loadFilterTasks(filter.query, context)).length : 0;
    expect(filter.task_count, said(`filter ${filter.query}`, after)).toBe(expected);
  }
  return filters;
}
