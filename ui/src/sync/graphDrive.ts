// Files in OneDrive and SharePoint through Graph: the upload and download
// commands of the native side, the folder uploads go into, the drive behind an
// upload root, the drive item behind a shared link, and the name a file is
// uploaded under. Nothing here touches the local database.

import type { StoredAttachment } from "../store/attachments";
import { APP_FOLDER_ROOT, checkGroupId, graphGet, graphPost, isCreatedMeanwhile, isNotFound } from "./graph";
import { serviceRequest } from "./serviceRequests";

/** Where an upload landed, as the native upload answers. */
export interface DriveItemRef {
  drive_id: string;
  item_id: string;
  web_url: string;
  name: string;
}

/** The drive item behind a shared link. */
export interface SharedLinkItem {
  drive_id: string;
  item_id: string;
  filename: string;
  byte_size: number;
  mime_type: string | null;
  web_url: string;
}

type Json = Record<string, unknown>;

const isObject = (value: unknown): value is Json =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

/** Uploads a file of the attachment store to `root`, under the folders and file name of `path`. */
export function uploadToDrive(root: string, path: readonly string[], source: string): Promise<DriveItemRef> {
  return serviceRequest<DriveItemRef>("graph_upload", { root, path: [...path], source });
}

/** Fetches a drive item into the attachment store. */
export function downloadDriveItem(driveId: string, itemId: string, filename: string): Promise<StoredAttachment> {
  return serviceRequest<StoredAttachment>("graph_download", { driveId, itemId, filename });
}

/**
 * Makes sure the folder `name` exists right under `root`: looked up first,
 * made when missing; one that another client made meanwhile is fine.
 */
export async function ensureDriveFolder(root: string, name: string): Promise<void> {
  try {
    await graphGet(`${root}:/${encodeURIComponent(name)}`);
    return;
  } catch (failure) {
    if (!isNotFound(failure)) throw failure;
  }
  try {
    await graphPost(`${root}/children`, {
      name,
      folder: {},
      "@microsoft.graph.conflictBehavior": "fail",
    });
  } catch (failure) {
    if (!isCreatedMeanwhile(failure)) throw failure;
  }
}

const GROUP_DRIVE_ROOT = /^\/groups\/([^/]+)\/drive\/root$/;

/**
 * The id of the drive an upload root lies in; the empty text when Graph does
 * not say. The app folder's drive comes from its parent reference, a group's
 * from the group's drive.
 */
export async function driveIdOfRoot(root: string): Promise<string> {
  if (root === APP_FOLDER_ROOT) {
    const folder = await graphGet(APP_FOLDER_ROOT);
    const parent = isObject(folder) && isObject(folder.parentReference) ? folder.parentReference : {};
    return text(parent.driveId) ?? "";
  }
  const group = GROUP_DRIVE_ROOT.exec(root);
  if (!group) throw new Error(`Okänd rot för uppladdningar: ${root}`);
  const drive = await graphGet(`/groups/${checkGroupId(group[1]!)}/drive`);
  return (isObject(drive) ? text(drive.id) : null) ?? "";
}

function shareIdOf(url: string): string {
  const bytes = new TextEncoder().encode(url);
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  const base64 = btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  return `u!${base64}`;
}

/** The file a shared link points at, or null: for a folder, an answer without an id, or any failure. */
export async function resolveSharedLink(url: string): Promise<SharedLinkItem | null> {
  try {
    const item = await graphGet(`/shares/${shareIdOf(url)}/driveItem`);
    if (!isObject(item) || !text(item.id) || item.folder !== undefined) return null;
    const parent = isObject(item.parentReference) ? item.parentReference : {};
    const file = isObject(item.file) ? item.file : {};
    return {
      drive_id: text(parent.driveId) ?? "",
      item_id: item.id as string,
      filename: text(item.name) ?? "bilaga",
      byte_size: typeof item.size === "number" ? item.size : 0,
      mime_type: text(file.mimeType),
      web_url: text(item.webUrl) ?? url,
    };
  } catch {
    return null;
  }
}

const MOST_EXTENSION_CHARS = 10;
const MOST_BASE_CHARS = 60;

/**
 * The name a file is uploaded under: its base name (at most 60 characters),
 * a dash, the first 8 characters of the attachment id without dashes, and
 * its extension, so that two files of one name never meet in a folder.
 */
export function uploadFileName(attachmentId: string, filename: string): string {
  const dot = filename.lastIndexOf(".");
  const hasExtension = dot > 0 && filename.length - dot - 1 <= MOST_EXTENSION_CHARS;
  const extension = hasExtension ? filename.slice(dot) : "";
  const base = hasExtension ? filename.slice(0, dot) : filename;
  const tag = attachmentId.replace(/-/g, "").slice(0, 8) || "bilaga";
  const cut = Array.from(base).slice(0, MOST_BASE_CHARS).join("") || "bilaga";
  return `${cut}-${tag}${extension}`;
}
