// Comments and the Planner task chats: the pull reads the whole chat of every
// Planner-linked task and merges it into the local comments; the push posts,
// edits and deletes in the chat what was written or changed here.
//
// Chat HTML becomes plain text here and is only ever shown as text; posts are
// built from escaped text, with a link line per file that lies in a group's
// library under an https address.
//
// A comment with unsent changes (its mark set) keeps its text at a pull: the
// chat still holds the older version, which the following push replaces. The
// push clears the mark only while the comment still holds what it sent.

import { toErrorText } from "../bridge";
import { loadPlannerTasks } from "../store/external";
import { nowIso } from "../store/db";
import { DERIVED_ID_KINDS, derivedId } from "../store/derivedIds";
import { getSetting } from "../store/settings";
import {
  type CommentRow,
  applyRemoteComment,
  clearCommentDirty,
  deleteComment as deleteStoredComment,
  dropChatCopy,
  importPlannerComment,
  listDirtyComments,
  listTaskComments,
  setCommentPosted,
} from "../store/comments";
import { listAttachments, listCommentAttachments, removeAttachment } from "./attachments";
import { getUserDisplayName, listTaskMessages } from "./graph";
import {
  type TaskChatMessage,
  deleteTaskMessage,
  editTaskMessage,
  messageDeletedAt,
  messageEditedAt,
  postTaskMessage,
} from "./taskChat";

export interface CommentSyncReport {
  imported: number;
  pushed: number;
  updated: number;
  /** At most one text: the first error of the run. */
  errors: string[];
}

const emptyReport = (): CommentSyncReport => ({ imported: 0, pushed: 0, updated: 0, errors: [] });

function firstError(report: CommentSyncReport, prefix: string, failure: unknown): void {
  if (report.errors.length === 0) report.errors.push(prefix + toErrorText(failure));
}

/** The user deletes a comment: its live files are removed first, one by one, then the comment. */
export function deleteComment(id: string): Promise<void> {
  return deleteStoredComment(id, async (commentId) => {
    for (const file of await listAttachments("comment", commentId)) await removeAttachment(file.id);
  });
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

/** Line ends as LF, no trailing blanks on a line, at most one empty line in a row, trimmed. */
export function normaliseText(text: string): string {
  return text
    .replace(/\r\n?/g, "\n")
    .replace(/[ \t]+$/gm, "")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

const REPLACEMENT = "\uFFFD";

/** The character of a numeric reference; U+FFFD for NUL, a surrogate or a code beyond Unicode. */
function codePointText(digits: string, radix: 10 | 16): string {
  const code = digits.length > 8 ? Number.POSITIVE_INFINITY : parseInt(digits, radix);
  if (!Number.isFinite(code) || code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return REPLACEMENT;
  return String.fromCodePoint(code);
}

const NAMED: Readonly<Record<string, string>> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " " };

/** The plain text of a chat message: text messages as they are, anything else read as HTML. */
export function messageToText(message: TaskChatMessage): string {
  const content = typeof message.content === "string" ? message.content : "";
  if (typeof message.messageType === "string" && message.messageType.toLowerCase() === "text") {
    return normaliseText(content);
  }
  const text = content
    .replace(/<br\b[^>]*>/gi, "\n")
    .replace(/<\/(?:p|div|li|tr|h[1-6])\s*>/gi, "\n")
    .replace(/<li\b[^>]*>/gi, "• ")
    .replace(/<(script|style)\b[^>]*>[\s\S]*?<\/\1\s*>/gi, "")
    .replace(/<\/?[A-Za-z!?][^>]*>/g, "")
    .replace(/&#(?:([0-9]+)|[xX]([0-9A-Fa-f]+));/g, (_, dec?: string, hex?: string) =>
      dec !== undefined ? codePointText(dec.replace(/^0+(?=.)/, ""), 10) : codePointText(hex!.replace(/^0+(?=.)/, ""), 16),
    )
    .replace(/&([A-Za-z]+);/g, (whole, name: string) => NAMED[name.toLowerCase()] ?? whole);
  return normaliseText(text);
}

/** The text with &, <, > and the double quote as entities; apostrophes stay. */
export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

export interface CommentLink {
  filename: string;
  url: string;
}

/** Only https addresses become links; anything else would run or leave the chat's page. */
const isHttps = (url: string) => /^https:\/\/[^\s"<>]+$/i.test(url);

/** The HTML of a post: the text in one div, then one div with a link per file. */
export function commentToHtml(text: string, links: readonly CommentLink[] = []): string {
  let html = `<div>${escapeHtml(text).replace(/\r?\n/g, "<br>")}</div>`;
  for (const link of links) {
    if (!isHttps(link.url)) continue;
    const url = escapeHtml(link.url);
    html += `<div><a title="${url}" href="${url}">${escapeHtml(link.filename)}</a></div>`;
  }
  return html;
}

/** The text without the trailing lines that name the comment's files. */
export function stripAttachmentLines(text: string, fileNames: readonly string[]): string {
  if (fileNames.length === 0) return text;
  const names = new Set(fileNames);
  const lines = text.split("\n");
  while (lines.length > 0 && names.has(lines[lines.length - 1]!.trim())) lines.pop();
  return lines.join("\n").trimEnd();
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

const userNames = new Map<string, Promise<string | null>>();

/** A user's display name, asked of Graph once; a failed lookup is remembered as none. */
export function cachedUserName(oid: string): Promise<string | null> {
  let known = userNames.get(oid);
  if (!known) {
    known = getUserDisplayName(oid).catch(() => null);
    userNames.set(oid, known);
  }
  return known;
}

export function clearUserNameCache(): void {
  userNames.clear();
}

type AuthorResolver = (oid: string | null | undefined) => Promise<string | null>;

async function authorNameResolver(): Promise<AuthorResolver> {
  const ownOid = await getSetting("konto.oid");
  const ownName = (await getSetting("konto.namn")) || null;
  return async (oid) => {
    if (!oid) return null;
    if (ownOid && oid === ownOid) return ownName;
    return cachedUserName(oid);
  };
}

// ---------------------------------------------------------------------------
// Pull
// ---------------------------------------------------------------------------

/** Whether the chat's version changed the comment. */
async function updateFromMessage(comment: CommentRow, message: TaskChatMessage, resolve: AuthorResolver): Promise<boolean> {
  const deletedAt = messageDeletedAt(message);
  if (deletedAt !== null) {
    if (comment.deleted_at) return false;
    await applyRemoteComment(comment.id, { deleted_at: deletedAt ?? nowIso() });
    return true;
  }
  const name = comment.author_name ? null : await resolve(comment.author_oid);
  let changedText: string | null = null;
  // A comment with unsent changes holds a newer text than the chat.
  if (comment.planner_dirty !== 1) {
    const remote = messageToText(message);
    if (remote !== "" && remote !== comment.body) {
      const names = (await listCommentAttachments(comment.id)).map((f) => f.filename);
      if (stripAttachmentLines(remote, names) !== comment.body) changedText = remote;
    }
  }
  if (changedText === null && !name) return false;
  await applyRemoteComment(comment.id, {
    ...(changedText !== null ? { body: changedText, edited_at: messageEditedAt(message) ?? nowIso() } : {}),
    ...(name ? { author_name: name } : {}),
  });
  return true;
}

async function mergeTaskMessages(
  taskId: string,
  messages: readonly TaskChatMessage[],
  resolve: AuthorResolver,
  report: CommentSyncReport,
): Promise<void> {
  const known = new Map<string, CommentRow>();
  for (const comment of await listTaskComments(taskId)) {
    const postId = comment.planner_post_id;
    if (!postId) continue;
    const other = known.get(postId);
    if (other === undefined) {
      known.set(postId, comment);
      continue;
    }
    // This device read the post from the chat before the writer's own record
    // of it arrived through the backend: the copy read here goes.
    const copyId = await derivedId(DERIVED_ID_KINDS.plannerPost, postId);
    const [copy, kept] = comment.id === copyId ? [comment, other] : [other, comment];
    if (copy.id === copyId && (await dropChatCopy(copy.id))) known.set(postId, kept);
  }
  // A message listed twice in one read is one post.
  const imported = new Set<string>();
  for (const message of messages) {
    const id = message.id;
    if (typeof id !== "string" || id === "") continue;
    if (imported.has(id)) continue;
    const comment = known.get(id);
    if (comment) {
      if (await updateFromMessage(comment, message, resolve)) report.updated += 1;
      continue;
    }
    if (messageDeletedAt(message) !== null) continue;
    const text = messageToText(message);
    if (text === "") continue;
    const user = message.createdBy?.user ?? null;
    const oid = typeof user?.id === "string" && user.id !== "" ? user.id : null;
    const name = (typeof user?.displayName === "string" && user.displayName !== "" ? user.displayName : null) ?? (await resolve(oid));
    const writtenAt = typeof message.createdDateTime === "string" && message.createdDateTime !== "" ? message.createdDateTime : nowIso();
    await importPlannerComment(taskId, text, writtenAt, name, oid, id, messageEditedAt(message));
    imported.add(id);
    report.imported += 1;
  }
}

/** Reads every Planner-linked task's chat and merges it into the comments. */
export async function pullComments(): Promise<CommentSyncReport> {
  const report = emptyReport();
  const resolve = await authorNameResolver();
  for (const task of await loadPlannerTasks()) {
    try {
      const messages = await listTaskMessages<TaskChatMessage>(task.planner_task_id);
      if (messages.length > 0) await mergeTaskMessages(task.id, messages, resolve, report);
    } catch (failure) {
      firstError(report, "Kunde inte läsa kommentarerna i Planner: ", failure);
    }
  }
  return report;
}

// ---------------------------------------------------------------------------
// Push
// ---------------------------------------------------------------------------

/** Posts, edits and deletes in the chats what changed here. */
export async function pushComments(): Promise<CommentSyncReport> {
  const report = emptyReport();
  for (const comment of await listDirtyComments()) {
    if (comment.deleted_at) {
      try {
        if (comment.planner_post_id) {
          await deleteTaskMessage(comment.planner_task_id, comment.planner_post_id);
          report.pushed += 1;
        }
        await clearCommentDirty(comment.id, { deleted: true });
      } catch (failure) {
        firstError(report, "Kunde inte ta bort kommentaren i Planner: ", failure);
      }
      continue;
    }
    try {
      const body = comment.body.trim();
      if (body === "") {
        await clearCommentDirty(comment.id, { body: comment.body });
        continue;
      }
      const files = await listCommentAttachments(comment.id);
      if (files.some((f) => f.cache_state === "pending_upload")) continue;
      const links = files
        .filter((f) => f.storage === "sharepoint" && typeof f.web_url === "string" && f.web_url !== "")
        .map((f) => ({ filename: f.filename, url: f.web_url! }));
      const html = commentToHtml(body, links);
      if (comment.planner_post_id) {
        await editTaskMessage(comment.planner_task_id, comment.planner_post_id, html);
        await clearCommentDirty(comment.id, { body: comment.body });
      } else {
        const posted = await postTaskMessage(comment.planner_task_id, html);
        await setCommentPosted(comment.id, posted.id, comment.body);
      }
      report.pushed += 1;
    } catch (failure) {
      firstError(report, "Kunde inte skicka kommentaren till Planner: ", failure);
    }
  }
  return report;
}

/** The comment exchange of the Microsoft step: local changes to the chats first, then the chats read. */
export async function syncPlannerComments(): Promise<CommentSyncReport> {
  const pushed = await pushComments();
  const pulled = await pullComments();
  return {
    imported: pulled.imported,
    updated: pulled.updated,
    pushed: pushed.pushed,
    errors: [...pushed.errors, ...pulled.errors],
  };
}
