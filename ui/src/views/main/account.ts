// The page's account commands: ask for the sign-in status, sign in through
// the system browser, sign out, and where the sign-in configuration lives.

import { invoke } from "../../bridge";
import { logError, writeLog } from "../../store/appLog";
import { firstAuthStatus } from "./firstReads";
import { firstPicturePart } from "./firstPicture";

export interface AuthStatus {
  signed_in: boolean;
  oid: string;
  name: string;
  email: string;
  /** Signed out because the saved login could not be used: why, and what to do. */
  reason?: string;
}

export const SIGNED_OUT: AuthStatus = { signed_in: false, oid: "", name: "", email: "" };

/** The native side's answer to "auth_status" as the page keeps it. */
export function authStatusOf(value: unknown): AuthStatus {
  const v = (value ?? {}) as Partial<Record<keyof AuthStatus | "orsak", unknown>>;
  const text = (x: unknown) => (typeof x === "string" ? x : "");
  const read: AuthStatus = { signed_in: v.signed_in === true, oid: text(v.oid), name: text(v.name), email: text(v.email) };
  const reason = text(v.orsak);
  if (!read.signed_in && reason !== "") read.reason = reason;
  return read;
}

/**
 * The native side answers a saved login with its stored user at once and
 * renews it beside; failures pass on. The first answer, either way, is part
 * of the main window's first picture.
 */
export async function getAuthStatus(): Promise<AuthStatus> {
  try {
    return authStatusOf(await firstAuthStatus(() => invoke("auth_status")));
  } finally {
    firstPicturePart("inloggning");
  }
}

export async function signIn(): Promise<AuthStatus> {
  try {
    const result = authStatusOf(await invoke("sign_in"));
    writeLog("inloggning", "Inloggad", { namn: result.name, epost: result.email });
    return result;
  } catch (error) {
    logError("inloggning", "Inloggningen gick inte igenom", error);
    throw error;
  }
}

/** The log line comes first, so it is written even when the command fails. */
export async function signOut(): Promise<void> {
  writeLog("inloggning", "Utloggad");
  await invoke("sign_out");
}

export async function getSignInConfigPath(): Promise<string> {
  return String(await invoke("entra_config_path"));
}
