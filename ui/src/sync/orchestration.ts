// When the sync engine runs: the outgoing pass 1,500 ms after the last
// reload of the main window's data, and the one lock that lets one pass run
// at a time. A pass that finds the lock held does not run beside it: the
// outgoing pass re-arms itself, `withSyncLock` waits and then gives up with a
// message.
//
// The engine is built from its steps, so that its timing can be tried with
// stand-ins; the page uses `syncEngine`, built from the real ones.

import { invoke } from "../bridge";
import { logError, logWarn } from "../store/appLog";
import { errorText, isApiConfigured, pushChanges } from "./exchange";

export const SYNC_DEBOUNCE_MS = 1_500;
export const LOCK_WAIT_MS = 250;
export const LOCK_WAITS = 40;
export const LOCK_BUSY_TEXT = "Synkningen pågår fortfarande. Försök igen om en stund.";

export interface SyncSteps {
  isSignedIn(): Promise<boolean>;
  isBackendConfigured(): Promise<boolean>;
  pushChanges(): Promise<unknown>;
  /** Told the errors of a pass, each a text. */
  reportErrors(errors: readonly string[]): void;
}

export interface SyncEngine {
  readonly locked: boolean;
  schedulePush(onChanged: () => void): void;
  cancelPush(): void;
  withSyncLock<T>(operation: () => Promise<T>): Promise<T>;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createSyncEngine(steps: SyncSteps): SyncEngine {
  let lock = false;
  let pushTimer: ReturnType<typeof setTimeout> | null = null;

  const tryTake = () => {
    if (lock) return false;
    lock = true;
    return true;
  };

  async function outgoingPass(onChanged: () => void): Promise<void> {
    if (lock) {
      engine.schedulePush(onChanged);
      return;
    }
    if (!(await steps.isSignedIn())) return;
    // Another pass may have taken the lock while the sign-in was asked.
    if (!tryTake()) {
      engine.schedulePush(onChanged);
      return;
    }
    const errors: string[] = [];
    try {
      if (await steps.isBackendConfigured()) await steps.pushChanges();
    } catch (error) {
      errors.push(errorText(error));
    } finally {
      lock = false;
    }
    steps.reportErrors(errors);
  }

  const engine: SyncEngine = {
    get locked() {
      return lock;
    },
    schedulePush(onChanged) {
      if (pushTimer !== null) clearTimeout(pushTimer);
      pushTimer = setTimeout(() => {
        pushTimer = null;
        void outgoingPass(onChanged);
      }, SYNC_DEBOUNCE_MS);
    },
    cancelPush() {
      if (pushTimer !== null) clearTimeout(pushTimer);
      pushTimer = null;
    },
    async withSyncLock(operation) {
      for (let waits = 0; lock && waits < LOCK_WAITS; waits += 1) await wait(LOCK_WAIT_MS);
      if (!tryTake()) throw new Error(LOCK_BUSY_TEXT);
      try {
        return await operation();
      } finally {
        lock = false;
      }
    },
  };
  return engine;
}

async function isSignedIn(): Promise<boolean> {
  try {
    const status = await invoke<{ signed_in?: boolean }>("auth_status");
    return status?.signed_in === true;
  } catch (error) {
    logError("synk", "Inloggningsstatusen gick inte att läsa", error);
    return false;
  }
}

/** The page's sync engine. */
export const syncEngine = createSyncEngine({
  isSignedIn,
  isBackendConfigured: isApiConfigured,
  pushChanges,
  reportErrors: (errors) => {
    for (const error of errors) logWarn("synk", error);
  },
});

export const schedulePush = (onChanged: () => void) => syncEngine.schedulePush(onChanged);
export const withSyncLock = <T>(operation: () => Promise<T>) => syncEngine.withSyncLock(operation);
