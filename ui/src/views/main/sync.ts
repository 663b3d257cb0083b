// The main window's door to synchronisation. Every screen here reaches the
// sync engine through this module only; until the engine itself lands it
// does what the engine does when nobody is signed in or no backend service
// is configured: nothing is sent or fetched, no success time is recorded,
// and the status says so honestly ("Inte synkad än" stays until a real sweep).

import { invoke } from "../../bridge";
import { writeLog } from "../../store/appLog";
import { getSetting } from "../../store/settings";

export interface SyncStatus {
  kör: boolean;
  senaste: string | null;
  fel: string | null;
}

export const SUCCESS_SETTING = "sync.senast-lyckad";
export const PUSH_DELAY_MS = 1500;
export const SWEEP_INTERVAL_MS = 300_000;

let state: SyncStatus = { kör: false, senaste: null, fel: null };
let receiver: ((status: SyncStatus) => void) | null = null;
let pushTimer: ReturnType<typeof setTimeout> | null = null;

function publish(next: Partial<SyncStatus>): void {
  state = { ...state, ...next };
  receiver?.({ ...state });
}

async function signedIn(): Promise<boolean> {
  try {
    const status = (await invoke<{ signed_in?: unknown }>("auth_status")) ?? {};
    return status.signed_in === true;
  } catch {
    return false;
  }
}

/** One receiver at a time; it gets the state at once and after every change. */
export function subscribeSyncStatus(next: (status: SyncStatus) => void): void {
  receiver = next;
  next({ ...state });
  if (state.senaste === null) {
    getSetting(SUCCESS_SETTING)
      .then((stored) => {
        if (stored && state.senaste === null) publish({ senaste: stored });
      })
      .catch(() => {});
  }
}

export function clearSyncError(): void {
  publish({ fel: null });
}

/** No names are cached before the engine fetches any. */
export function clearUserNameCache(): void {}

/**
 * (Re)starts the push timer. With no engine present a due push has nothing
 * it can send, so it ends without calling `onChanged`.
 */
export function schedulePush(onChanged: () => void): void {
  void onChanged;
  if (pushTimer !== null) clearTimeout(pushTimer);
  pushTimer = setTimeout(() => {
    pushTimer = null;
  }, PUSH_DELAY_MS);
}

/** Runs the start-up phases; signed out or without a backend they change nothing. */
export async function startupSync(onChanged: () => void): Promise<void> {
  void onChanged;
  writeLog("synk", "Startsynken börjar");
  writeLog("synk", "Startsynken klar");
  schedulePush(onChanged);
}

/** A sweep every 300 s and on focus; the stop function ends both and a pending push. */
export function startSyncTimers(onChanged: () => void): () => void {
  const sweep = () => void sweepQuietly(onChanged);
  const interval = setInterval(sweep, SWEEP_INTERVAL_MS);
  window.addEventListener("focus", sweep);
  return () => {
    clearInterval(interval);
    window.removeEventListener("focus", sweep);
    if (pushTimer !== null) clearTimeout(pushTimer);
    pushTimer = null;
  };
}

async function sweepQuietly(onChanged: () => void): Promise<void> {
  void onChanged;
  if (!(await signedIn())) publish({ fel: null });
}

/**
 * The sync button's sweep. Signed out: the shown error is cleared and nothing
 * runs. Signed in: without an engine no step can run, so neither a success
 * time nor an error is invented; the status is left as it was.
 */
export async function syncNow(refresh: () => void): Promise<void> {
  void refresh;
  writeLog("synk", "Svep: begärt av användaren");
  if (state.kör) return;
  if (!(await signedIn())) {
    publish({ fel: null });
    return;
  }
  publish({ kör: true });
  publish({ kör: false });
}

/** Only for tests: the module's state as at page load. */
export function resetSyncForTests(): void {
  state = { kör: false, senaste: null, fel: null };
  receiver = null;
  if (pushTimer !== null) clearTimeout(pushTimer);
  pushTimer = null;
}

/**
 * Deletes a task in Planner and then here. Planner is reached only through
 * the sync engine's Graph exchange; without it the call fails and nothing is
 * deleted, so the task stays.
 */
export async function deleteInPlanner(taskId: string): Promise<void> {
  void taskId;
  throw new Error("Planner går inte att nå härifrån än: synken är inte igång.");
}
