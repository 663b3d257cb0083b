// Start at log-on: the platform's own state (an autostart entry that starts
// the program with "--autostart").

import { autostart } from "../bridge/system";

export const isAutostartOn = (): Promise<boolean> => autostart.isEnabled();

export async function setAutostart(on: boolean): Promise<void> {
  await (on ? autostart.enable() : autostart.disable());
}

/** An error as the user reads it: its own message, without a type name. */
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}
