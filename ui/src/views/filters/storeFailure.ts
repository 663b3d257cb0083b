// A refused store write as the page shows it: the store's own text.

export function storeFailure(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

/**
 * Runs a store write, then the reload; a refusal goes to `fel` and asks for
 * no reload. A success clears the error line.
 */
export async function writeThen(
  write: () => Promise<unknown>,
  onChanged: () => void,
  fel: (text: string | null) => void,
): Promise<boolean> {
  try {
    await write();
  } catch (error) {
    fel(storeFailure(error));
    return false;
  }
  fel(null);
  onChanged();
  return true;
}
