// The chat of a Planner task (Graph beta): posting, editing and deleting a
// message, and the times a message carries. Listing lives with the other
// Graph reads (listTaskMessages).

import { graphDelete, graphPatch, graphPost, isNotFound, taskMessagePath, checkTodoId } from "./graph";

/** A message of a Planner task's chat, as far as the comment sync reads it. */
export interface TaskChatMessage {
  id?: string;
  content?: string | null;
  messageType?: string | null;
  createdBy?: { user?: { id?: string | null; displayName?: string | null } | null } | null;
  createdDateTime?: string | null;
  deletedDateTime?: string | null;
  deletedTime?: string | null;
  editedDateTime?: string | null;
  editedTime?: string | null;
}

const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

/** When the message was deleted, or null while it stands. */
export function messageDeletedAt(message: TaskChatMessage): string | null {
  return text(message.deletedDateTime) ?? text(message.deletedTime);
}

/** When the message was last edited, or null. */
export function messageEditedAt(message: TaskChatMessage): string | null {
  return text(message.editedDateTime) ?? text(message.editedTime);
}

/** Posts a message; the new message, which must name its id. */
export async function postTaskMessage(taskId: string, html: string): Promise<TaskChatMessage & { id: string }> {
  const answer = await graphPost<TaskChatMessage>(`/planner/tasks/${checkTodoId(taskId)}/messages`, { content: html }, true);
  if (typeof answer !== "object" || answer === null || typeof answer.id !== "string" || answer.id === "") {
    throw new Error("Planner tog emot kommentaren utan att säga vilket inlägg det blev.");
  }
  return answer as TaskChatMessage & { id: string };
}

export async function editTaskMessage(taskId: string, messageId: string, html: string): Promise<void> {
  await graphPatch(taskMessagePath(taskId, messageId), "", { content: html }, true);
}

/** Deletes a message; one already gone counts as deleted. */
export async function deleteTaskMessage(taskId: string, messageId: string): Promise<void> {
  try {
    await graphDelete(taskMessagePath(taskId, messageId), null, true);
  } catch (failure) {
    if (!isNotFound(failure)) throw failure;
  }
}
