// The links of a Planner task (its details' references) as attachments of
// origin planner on the local task, and the neighbours the Planner sync works
// with: the attachment records with the cloud pass's queue of links waiting
// to be lifted, the shared-link lookup of the drive side, and the comment
// sync. They are reached through `plannerPartners`, so that a test can put a
// small stand-in of its own in their place (setPlannerPartners); with none
// the Planner sync leaves links, or comments, alone.

import { plannerAttachmentRecords } from "./attachmentQueue";
import { pullComments, pushComments } from "./commentSync";
import { decodeUriSafe } from "./graphPlanner";
import type { SharedLinkItem } from "./graphDrive";

/** A live attachment of a task or of one of its comments, as the Planner sync reads it. */
export interface AttachmentLink {
  id: string;
  web_url: string | null;
  item_id: string | null;
  origin: string;
}


/** What a Planner link becomes locally: a drive file when the link resolved to one, else a plain link. */
export interface PlannerAttachmentInput {
  filename: string;
  web_url: string;
  drive_id?: string;
  item_id?: string;
  byte_size?: number;
  mime_type?: string | null;
}

export interface PlannerAttachmentRecords {
  listTaskAttachmentLinks(taskId: string): Promise<AttachmentLink[]>;
  insertPlannerAttachment(taskId: string, link: PlannerAttachmentInput): Promise<string>;
  dropPlannerAttachment(attachmentId: string): Promise<void>;
  /** URLs still waiting to be lifted off that Planner task. */
  pendingReferenceUrls(plannerTaskId: string): Promise<string[]>;
  /** The drive item behind a shared link, or null (never fails). */
  resolveSharedLink(url: string): Promise<SharedLinkItem | null>;
}

export interface CommentSyncReport {
  imported: number;
  pushed: number;
  updated: number;
  errors: string[];
}

export interface PlannerCommentSync {
  pushComments(): Promise<CommentSyncReport>;
  pullComments(): Promise<CommentSyncReport>;
}

export interface PlannerPartners {
  attachments: PlannerAttachmentRecords | null;
  comments: PlannerCommentSync | null;
}

/** The attachment records and the comment sync of this program. */
export const defaultPlannerPartners: Readonly<PlannerPartners> = {
  attachments: plannerAttachmentRecords,
  comments: { pushComments, pullComments },
};

export const plannerPartners: PlannerPartners = { ...defaultPlannerPartners };

/** Puts other attachment records or another comment sync in place; the default ones when none is given. */
export function setPlannerPartners(partners: Partial<PlannerPartners> = defaultPlannerPartners): void {
  Object.assign(plannerPartners, partners);
}

// ---------------------------------------------------------------------------
// URLs
// ---------------------------------------------------------------------------

const comparable = (url: string) => url.trim().replace(/\/+$/, "").toLowerCase();

/** Two links are the same after trimming, dropping trailing "/" and lower-casing; an empty link equals nothing. */
export function sameUrl(a: string | null | undefined, b: string | null | undefined): boolean {
  if (!a || !b) return false;
  const left = comparable(a);
  return left !== "" && left === comparable(b);
}

/** A name for a link: the last segment of its path, decoded; else its host; else its first 80 characters. */
export function linkNameFromUrl(url: string): string {
  try {
    const parsed = new URL(url);
    const segments = parsed.pathname.split("/").filter((segment) => segment !== "");
    const last = segments[segments.length - 1];
    if (last !== undefined) return decodeURIComponent(last);
    if (parsed.hostname !== "") return parsed.hostname;
  } catch {
    // Not a URL, or not decodable: the text itself stands in.
  }
  return url.slice(0, 80);
}

// ---------------------------------------------------------------------------
// Syncing a task's links
// ---------------------------------------------------------------------------

/**
 * Makes the task's attachments of origin planner follow the Planner task's
 * references: unknown links are added (as the drive file they point at where
 * there is one), links gone from Planner are dropped. Links this device is
 * about to lift off the task are not added back.
 */
export async function syncTaskReferences(
  plannerTaskId: string,
  taskId: string,
  references: Readonly<Record<string, { alias?: string | null } | null>>,
  known: readonly AttachmentLink[],
): Promise<void> {
  const records = plannerPartners.attachments;
  if (records === null) return;
  const remote = Object.entries(references).map(([key, value]) => ({
    url: decodeUriSafe(key),
    alias: typeof value?.alias === "string" ? value.alias : null,
  }));
  const queued = await records.pendingReferenceUrls(plannerTaskId);
  const knownUrls = known.map((link) => link.web_url).filter((url): url is string => !!url);
  const knownItems = new Set(known.map((link) => link.item_id).filter((id): id is string => !!id));
  for (const reference of remote) {
    const seen = (url: string) => sameUrl(url, reference.url);
    if (knownUrls.some(seen) || queued.some(seen)) continue;
    const item = await records.resolveSharedLink(reference.url);
    if (item !== null && knownItems.has(item.item_id)) continue;
    if (item !== null) {
      await records.insertPlannerAttachment(taskId, {
        filename: item.filename,
        web_url: reference.url,
        drive_id: item.drive_id,
        item_id: item.item_id,
        byte_size: item.byte_size,
        mime_type: item.mime_type,
      });
      knownItems.add(item.item_id);
    } else {
      const alias = reference.alias?.trim() ?? "";
      await records.insertPlannerAttachment(taskId, {
        filename: alias !== "" ? alias : linkNameFromUrl(reference.url),
        web_url: reference.url,
      });
    }
    knownUrls.push(reference.url);
  }
  for (const link of known) {
    if (link.origin !== "planner") continue;
    if (remote.some((reference) => sameUrl(link.web_url, reference.url))) continue;
    await records.dropPlannerAttachment(link.id);
  }
}
