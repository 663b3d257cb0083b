// How a loaded task list is cut into groups: one per day in "Kommande" and
// "Loggbok", one per project in "Idag", "När som helst", "Någon gång" and on
// filter and tag pages, one per section on a project page, a single group in
// "Inkorg" and the trash. Groups keep the order of the loaded list.

import { localDateOf, localDatePlusDays, relativeDayLabel } from "../../store/dates";
import type { HeadingRow } from "../../store/reads";
import type { TaskProjection, ViewId } from "../../store/views";

export interface TaskGroup {
  key: string;
  label: string | null;
  projectId: string | null;
  headingId?: string | null;
  collapsed?: boolean;
  tasks: TaskProjection[];
}

export const trashKinds = [
  { kind: "project", label: "Projekt" },
  { kind: "area", label: "Områden" },
  { kind: "task", label: "Uppgifter" },
] as const;

/** One pass: groups in the order their keys first appear, rows in their order within each. */
export function groupByKey<T>(rows: readonly T[], keyOf: (row: T) => string): { key: string; tasks: T[] }[] {
  const groups = new Map<string, { key: string; tasks: T[] }>();
  for (const row of rows) {
    const key = keyOf(row);
    let group = groups.get(key);
    if (!group) {
      group = { key, tasks: [] };
      groups.set(key, group);
    }
    group.tasks.push(row);
  }
  return [...groups.values()];
}

function completedDay(task: TaskProjection): string {
  if (!task.completed_at) return "";
  return localDateOf(task.completed_at);
}

/** Filter and tag pages pass "anytime". */
export function groupViewTasks(tasks: readonly TaskProjection[], view: ViewId, today: string): TaskGroup[] {
  if (tasks.length === 0 && (view === "logbook" || view === "trash")) return [];
  if (view === "inbox" || view === "trash") return [{ key: "all", label: null, projectId: null, tasks: [...tasks] }];
  if (view === "upcoming") {
    const groups: TaskGroup[] = groupByKey(tasks, (t) => t.when_date ?? "").map((g) => ({
      key: g.key,
      label: g.key === "" ? null : relativeDayLabel(g.key, today),
      projectId: null,
      tasks: g.tasks,
    }));
    const tomorrow = localDatePlusDays(1);
    if (!groups.some((g) => g.key === tomorrow)) {
      groups.unshift({ key: tomorrow, label: relativeDayLabel(tomorrow, today), projectId: null, tasks: [] });
    }
    return groups;
  }
  if (view === "logbook") {
    return groupByKey(tasks, completedDay).map((g) => ({
      key: g.key,
      label: g.key === "" ? null : relativeDayLabel(g.key, today),
      projectId: null,
      tasks: g.tasks,
    }));
  }
  const loose: TaskGroup = { key: "none", label: null, projectId: null, tasks: [] };
  const inProjects: TaskProjection[] = [];
  for (const task of tasks) {
    if (task.project_id) inProjects.push(task);
    else loose.tasks.push(task);
  }
  return [
    loose,
    ...groupByKey(inProjects, (t) => t.project_id as string).map((g) => ({
      key: g.key,
      label: g.tasks[0]?.project_name ?? "",
      projectId: g.key,
      tasks: g.tasks,
    })),
  ];
}

/** The top group (no section, or a section not among `headings`), then every section in order. */
export function groupProjectTasks(tasks: readonly TaskProjection[], headings: readonly HeadingRow[]): TaskGroup[] {
  const known = new Set(headings.map((h) => h.id));
  const bySection = new Map<string, TaskProjection[]>(headings.map((h) => [h.id, []]));
  const top: TaskProjection[] = [];
  for (const task of tasks) {
    if (task.heading_id && known.has(task.heading_id)) bySection.get(task.heading_id)!.push(task);
    else top.push(task);
  }
  return [
    { key: "top", label: null, projectId: null, headingId: null, tasks: top },
    ...headings.map((h) => ({
      key: h.id,
      label: h.name || "Namnlös sektion",
      projectId: null,
      headingId: h.id,
      collapsed: Number(h.collapsed) === 1,
      tasks: bySection.get(h.id)!,
    })),
  ];
}
