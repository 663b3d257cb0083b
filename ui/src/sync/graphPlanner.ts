// Planner and groups through Graph: what the Planner task sync, the
// attachment cloud pass and the Planner browser build on. Plain requests over graph.ts; nothing here touches the local
// database or keeps state between calls.

import {
  checkPlanId,
  checkPlannerTaskId,
  getPlan,
  getPlannerTask,
  graphGet,
  graphGetAll,
  graphPatch,
  isNotFound,
  listGroupPlans,
  mapLimited,
} from "./graph";

type Json = Record<string, unknown>;

const isObject = (value: unknown): value is Json =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const failureText = (failure: unknown): string =>
  failure instanceof Error ? failure.message : typeof failure === "string" ? failure : String(failure);

// ---------------------------------------------------------------------------
// Plans and groups
// ---------------------------------------------------------------------------

export interface PlannerPlan {
  id: string;
  title?: string;
  container?: { url?: string; containerId?: string; type?: string } | null;
  owner?: string | null;
  [field: string]: unknown;
}

export type PlanContainerKind = "group" | "roster" | "user" | "okänd";

/** Where a plan lives, from its container's address (or its owner, for plans without one). */
export function planContainerKind(plan: PlannerPlan): PlanContainerKind {
  const url = isObject(plan.container) && typeof plan.container.url === "string" ? plan.container.url : "";
  if (url.includes("/groups/")) return "group";
  if (url.includes("/planner/rosters/")) return "roster";
  if (url.includes("/users/")) return "user";
  if (plan.owner && !plan.container) return "group";
  return "okänd";
}

export function listMyPlans(): Promise<PlannerPlan[]> {
  return graphGetAll<PlannerPlan>("/me/planner/plans");
}

export async function listPlanBuckets<T = Json>(planId: string): Promise<T[]> {
  return graphGetAll<T>(`/planner/plans/${checkPlanId(planId)}/buckets`);
}

export async function listPlanTasks<T = Json>(planId: string): Promise<T[]> {
  return graphGetAll<T>(`/planner/plans/${checkPlanId(planId)}/tasks`);
}

/** The plan a Planner task belongs to, or null when Planner gives none. */
export async function planIdOfTask(taskId: string): Promise<string | null> {
  const task = await getPlannerTask(taskId);
  const planId = isObject(task) ? task.planId : null;
  return typeof planId === "string" && planId !== "" ? planId : null;
}

/** The group that holds a plan, or null for a plan that no group holds. */
export async function groupIdOfPlan(planId: string): Promise<string | null> {
  const plan = await getPlan<PlannerPlan>(planId);
  if (planContainerKind(plan) !== "group") return null;
  const containerId = isObject(plan.container) ? plan.container.containerId : undefined;
  if (typeof containerId === "string" && containerId !== "") return containerId;
  return typeof plan.owner === "string" && plan.owner !== "" ? plan.owner : null;
}

export interface GroupMemberships {
  groups: Json[];
  /** Set when the nested memberships could not be read and the direct ones stand in. */
  note: string | null;
}

/** The user's groups, nested memberships included where Graph gives them. */
export async function listMyGroups(): Promise<GroupMemberships> {
  let first: unknown;
  try {
    return { groups: await graphGetAll<Json>("/me/transitiveMemberOf/microsoft.graph.group"), note: null };
  } catch (failure) {
    first = failure;
  }
  try {
    const groups = await graphGetAll<Json>("/me/memberOf/microsoft.graph.group");
    return {
      groups,
      note:
        `transitiveMemberOf gick inte (${failureText(first)}), föll tillbaka på memberOf — ` +
        "nästlade medlemskap saknas då.",
    };
  } catch (second) {
    throw new Error(`/me/transitiveMemberOf: ${failureText(first)} — /me/memberOf: ${failureText(second)}`);
  }
}

export interface PlanDiscovery {
  plans: PlannerPlan[];
  fromMe: number;
  fromGroups: number;
  groupsFound: number;
  byContainer: Record<PlanContainerKind, number>;
  errors: string[];
}

/** Groups read at once while plans are discovered. */
const GROUP_PLAN_READS = 4;
/** Group failures stop being listed once this many errors are known. */
const MOST_DISCOVERY_ERRORS = 6;

const swedish = new Intl.Collator("sv");

/** Every plan the user can reach, their own and their groups', sorted by title. */
export async function discoverPlans(): Promise<PlanDiscovery> {
  const errors: string[] = [];
  const note = (text: string) => {
    if (!errors.includes(text)) errors.push(text);
  };
  let own: PlannerPlan[] = [];
  try {
    own = await listMyPlans();
  } catch (failure) {
    note(`/me/planner/plans: ${failureText(failure)}`);
  }
  let groups: Json[] = [];
  try {
    const memberships = await listMyGroups();
    groups = memberships.groups;
    if (memberships.note !== null) note(memberships.note);
  } catch (failure) {
    note(failureText(failure));
  }
  const settled = await mapLimited(groups, GROUP_PLAN_READS, (group) => listGroupPlans<PlannerPlan>(String(group.id)));
  const groupPlans: PlannerPlan[] = [];
  for (const result of settled) if (result.status === "fulfilled") groupPlans.push(...result.value);
  for (const result of settled) {
    if (result.status === "rejected" && errors.length < MOST_DISCOVERY_ERRORS) note(`grupp: ${failureText(result.reason)}`);
  }
  const merged = new Map<string, PlannerPlan>();
  for (const plan of [...own, ...groupPlans]) {
    // The last copy of an id supplies the plan; its place stays where the id first came.
    merged.set(plan.id, plan);
  }
  const plans = [...merged.values()].sort((a, b) => swedish.compare(a.title ?? "", b.title ?? ""));
  const byContainer: Record<PlanContainerKind, number> = { group: 0, roster: 0, user: 0, okänd: 0 };
  for (const plan of plans) byContainer[planContainerKind(plan)] += 1;
  return {
    plans,
    fromMe: own.length,
    fromGroups: new Set(groupPlans.map((plan) => plan.id)).size,
    groupsFound: groups.length,
    byContainer,
    errors,
  };
}

// ---------------------------------------------------------------------------
// Planner tasks and their details
// ---------------------------------------------------------------------------

/** Writes a Planner task under its etag; the new etag, or null when the answer has none. */
export async function patchPlannerTask(taskId: string, etag: string, body: Json): Promise<string | null> {
  const answer = await graphPatch(`/planner/tasks/${checkPlannerTaskId(taskId)}`, etag, body);
  const next = isObject(answer) ? answer["@odata.etag"] : null;
  return typeof next === "string" && next !== "" ? next : null;
}

/**
 * Reads a task's details, lets `build` make a patch of them and writes it
 * under the details' etag. Nothing is sent for no patch or an empty one. A 412
 * (the details changed in between) reaches the caller.
 */
export async function patchTaskDetails(taskId: string, build: (details: Json) => Json | null | undefined): Promise<void> {
  const path = `/planner/tasks/${checkPlannerTaskId(taskId)}/details`;
  const details = await graphGet(path);
  const etag = isObject(details) ? details["@odata.etag"] : undefined;
  if (typeof etag !== "string" || etag === "") throw new Error("Detaljerna saknar etag, kan inte skriva säkert.");
  const patch = build(details as Json);
  if (!patch || Object.keys(patch).length === 0) return;
  await graphPatch(path, etag, patch);
}

export interface ChecklistWriteItem {
  plannerItemId: string;
  title: string;
  isChecked: boolean;
}

/** Planner's checklist map for these items; removed ids become null (and win over an item of the same id). */
export function checklistPatch(items: readonly ChecklistWriteItem[], removed: readonly string[]): Record<string, Json | null> {
  const patch: Record<string, Json | null> = {};
  for (const item of items) {
    patch[item.plannerItemId] = {
      "@odata.type": "#microsoft.graph.plannerChecklistItem",
      title: item.title,
      isChecked: item.isChecked,
    };
  }
  for (const id of removed) patch[id] = null;
  return patch;
}

// ---------------------------------------------------------------------------
// References (links on a Planner task)
// ---------------------------------------------------------------------------

const KEY_ESCAPES: Readonly<Record<string, string>> = { "%": "%25", ".": "%2E", ":": "%3A", "@": "%40", "#": "%23" };

/** A URL as a key of Planner's references map. */
export function encodeReferenceKey(url: string): string {
  return url.replace(/[%.:@#]/g, (c) => KEY_ESCAPES[c]!);
}

/** Percent-decoding, or the text unchanged when it is not valid percent-encoding. */
export function decodeUriSafe(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

const REFERENCE_TYPES: Readonly<Record<string, string>> = {
  doc: "Word",
  docx: "Word",
  rtf: "Word",
  xls: "Excel",
  xlsx: "Excel",
  csv: "Excel",
  ppt: "PowerPoint",
  pptx: "PowerPoint",
};

/** Planner's reference type of a file name. */
export function referenceTypeFor(filename: string): string {
  const lower = filename.toLowerCase();
  const extension = lower.slice(lower.lastIndexOf(".") + 1);
  return Object.hasOwn(REFERENCE_TYPES, extension) ? REFERENCE_TYPES[extension]! : "Other";
}

const referencesOf = (details: Json): Json => (isObject(details.references) ? details.references : {});

/** Links a URL to a Planner task; false when the task had that link already. */
export async function addTaskReference(taskId: string, url: string, filename: string): Promise<boolean> {
  const key = encodeReferenceKey(url);
  let added = false;
  await patchTaskDetails(taskId, (details) => {
    if (Object.hasOwn(referencesOf(details), key)) return null;
    added = true;
    return {
      references: {
        [key]: {
          "@odata.type": "#microsoft.graph.plannerExternalReference",
          previewPriority: " !",
          alias: filename,
          type: referenceTypeFor(filename),
        },
      },
    };
  });
  return added;
}

/** Lifts a link off a Planner task; a task or details that are gone count as done. */
export async function removeTaskReference(taskId: string, url: string): Promise<void> {
  const key = encodeReferenceKey(url);
  try {
    await patchTaskDetails(taskId, (details) =>
      Object.hasOwn(referencesOf(details), key) ? { references: { [key]: null } } : null,
    );
  } catch (failure) {
    if (!isNotFound(failure)) throw failure;
  }
}
