// The main window's door to synchronisation: the screens here reach the sync
// engine (ui/src/sync) through this module, which only passes it on. The
// engine's code is not part of the window's first picture: it is fetched
// after that (or at the first call), and a call made before it is in takes
// effect once it is, in the order the calls were made. The account check
// waits for the first picture; the start-up sync is started after it by the
// window's root.

import type { SyncStatus } from "../../sync/orchestration";
import { afterFirstPicture } from "./firstPicture";

export { OTHER_ACCOUNT_TEXT } from "../../sync/otherAccount";
export type { SyncStatus };

type SyncCode = typeof import("./syncCode");

let code: SyncCode | null = null;
let loading: Promise<SyncCode> | null = null;

/** The engine's code, fetched once; a failed fetch is tried again at the next call. */
export function syncCode(): Promise<SyncCode> {
  if (code) return Promise.resolve(code);
  return (loading ??= import("./syncCode").then(
    (loaded) => (code = loaded),
    (error: unknown) => {
      loading = null;
      throw error;
    },
  ));
}

/** Runs `call` at once when the code is in, else as soon as it is. */
function withCode(call: (loaded: SyncCode) => void): void {
  if (code) call(code);
  else syncCode().then(call, () => {});
}

export async function claimAccount(oid: string, name: string): Promise<"eget" | "annat"> {
  await afterFirstPicture();
  return (await syncCode()).claimAccount(oid, name);
}

export const startupSync = async (onChanged: () => void): Promise<void> => (await syncCode()).startupSync(onChanged);
export const syncNow = async (onChanged: () => void): Promise<void> => (await syncCode()).syncNow(onChanged);
export const deleteInPlanner = async (taskId: string): Promise<void> => (await syncCode()).deleteInPlanner(taskId);

/** True while another account than the one whose data these are is signed in (never before the engine runs). */
export const isOtherAccount = (): boolean => code?.isOtherAccount() ?? false;

export const clearSyncError = (): void => withCode((loaded) => loaded.clearSyncError());
export const clearUserNameCache = (): void => withCode((loaded) => loaded.clearUserNameCache());
export const schedulePush = (onChanged: () => void): void => withCode((loaded) => loaded.schedulePush(onChanged));
export const subscribeSyncStatus = (receiver: (status: SyncStatus) => void): void =>
  withCode((loaded) => loaded.subscribeSyncStatus(receiver));

/** Starts the sweep timers; the returned function stops them, also before they have started. */
export function startSyncTimers(onChanged: () => void): () => void {
  let stopped = false;
  let stop: (() => void) | null = null;
  withCode((loaded) => {
    if (!stopped) stop = loaded.startSyncTimers(onChanged);
  });
  return () => {
    stopped = true;
    stop?.();
  };
}
