// The program's sign-in listens on one fixed port (the redirect address
// registered for the app), so sign-ins of test files that run side by side,
// page tests and end-to-end tests alike, take turns through one lock folder;
// one left by a dead process is taken over after a minute.
import { mkdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const SIGN_IN_LOCK = join(tmpdir(), "vimra-test-sign-in.lock");

/**
 * Runs `body` holding the sign-in turn and gives its result.
 * @template T
 * @param {() => Promise<T>} body
 * @returns {Promise<T>}
 */
export async function inSignInTurn(body) {
  for (;;) {
    try {
      mkdirSync(SIGN_IN_LOCK);
      break;
    } catch {
      try {
        if (Date.now() - statSync(SIGN_IN_LOCK).mtimeMs > 60_000) rmSync(SIGN_IN_LOCK, { recursive: true, force: true });
      } catch {
        // released meanwhile
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  try {
    return await body();
  } finally {
    rmSync(SIGN_IN_LOCK, { recursive: true, force: true });
  }
}

/** True when a sign-in failed because another run that takes no turn still holds the port. */
export function portBusy(text) {
  return String(text).includes("Kan inte lyssna på port");
}
