// Operations whose passes are not part of this build yet. Each says so
// plainly instead of pretending: the Planner delete fails and deletes
// nothing; the name cache holds nothing to forget.

/** Deletes a task in Planner and then here; without the Planner pass nothing is deleted. */
export async function deleteInPlanner(taskId: string): Promise<void> {
  void taskId;
  throw new Error("Planner går inte att nå härifrån än: synken är inte igång.");
}

/** No names are cached before the name lookups exist. */
export function clearUserNameCache(): void {}
