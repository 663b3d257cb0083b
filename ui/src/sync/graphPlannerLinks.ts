// The Planner side of the attachment cloud pass: which plan a Planner task
// lies in, which group holds a plan, and a file's link on a Planner task.
// Kept apart from the Planner sync's own Graph module so that the cloud pass
// can be built and tested by itself; the operations are the same.

import { getPlan, getPlannerTask, graphGet, graphPatch, isNotFound, checkPlannerTaskId } from "./graph";

type Json = Record<string, unknown>;

const isObject = (value: unknown): value is Json =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The plan a Planner task belongs to, or null when Planner gives none. */
export async function planIdOfTask(taskId: string): Promise<string | null> {
  const task = await getPlannerTask(taskId);
  const planId = isObject(task) ? task.planId : null;
  return typeof planId === "string" && planId !== "" ? planId : null;
}

/** Whether a plan lies in a group, by its container (or its owner when it has none). */
function heldByGroup(plan: Json): boolean {
  const url = isObject(plan.container) && typeof plan.container.url === "string" ? plan.container.url : null;
  if (url !== null) return url.includes("/groups/");
  return plan.container === undefined && typeof plan.owner === "string" && plan.owner !== "";
}

/** The group that holds a plan, or null for a personal, roster or unknown plan. */
export async function groupIdOfPlan(planId: string): Promise<string | null> {
  const plan = await getPlan(planId);
  if (!isObject(plan) || !heldByGroup(plan)) return null;
  const containerId = isObject(plan.container) ? plan.container.containerId : undefined;
  if (typeof containerId === "string" && containerId !== "") return containerId;
  return typeof plan.owner === "string" && plan.owner !== "" ? plan.owner : null;
}

const KEY_ESCAPES: Readonly<Record<string, string>> = { "%": "%25", ".": "%2E", ":": "%3A", "@": "%40", "#": "%23" };

/** A URL as a key of Planner's references map. */
export function encodeReferenceKey(url: string): string {
  return url.replace(/[%.:@#]/g, (c) => KEY_ESCAPES[c]!);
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

/** Reads the task's details, and writes the patch `build` makes of them under their etag; nothing for no patch. */
async function patchDetails(taskId: string, build: (details: Json) => Json | null): Promise<void> {
  const path = `/planner/tasks/${checkPlannerTaskId(taskId)}/details`;
  const details = await graphGet(path);
  const etag = isObject(details) ? details["@odata.etag"] : undefined;
  if (typeof etag !== "string" || etag === "") throw new Error("Detaljerna saknar etag, kan inte skriva säkert.");
  const patch = build(details as Json);
  if (!patch || Object.keys(patch).length === 0) return;
  await graphPatch(path, etag, patch);
}

const referencesOf = (details: Json): Json => (isObject(details.references) ? details.references : {});

/** Links a file to a Planner task under its name; false when the task had that link already. */
export async function addTaskReference(taskId: string, url: string, filename: string): Promise<boolean> {
  const key = encodeReferenceKey(url);
  let added = false;
  await patchDetails(taskId, (details) => {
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
    await patchDetails(taskId, (details) =>
      Object.hasOwn(referencesOf(details), key) ? { references: { [key]: null } } : null,
    );
  } catch (failure) {
    if (!isNotFound(failure)) throw failure;
  }
}
