// When the sync engine runs: the outgoing pass 1,500 ms after the last
// reload of the main window's data, and the one lock that lets one pass run
// at a time. A pass that finds the lock held does not run beside it: the
// outgoing pass re-arms itself, `withSyncLock` waits and then gives up with a
// message.
//
// The engine is built from its steps, so that its timing can be tried with
// stand-ins; the page uses `syncEngine`, built from the real ones.

import { invoke } from "../bridge";
import { logError, logWarn, writeLog } from "../store/appLog";
import { nowIso } from "../store/db";
import { loadAccount, setSetting, storeAccount } from "../store/settings";
import { type BackendSyncReport, errorText, fetchApiMe, isApiConfigured, pushChanges, syncBackend } from "./exchange";

export const SYNC_DEBOUNCE_MS = 1_500;
export const LOCK_WAIT_MS = 250;
export const LOCK_WAITS = 40;
export const LOCK_BUSY_TEXT = "Synkningen pågår fortfarande. Försök igen om en stund.";

/** The text shown when the local data belong to another account than the one signed in. */
export const OTHER_ACCOUNT_TEXT =
  "Den lokala datan tillhör ett annat konto än det som är inloggat. Ingenting synkas. " +
  "Bygg om databasen för att börja om med det här kontot.";

export interface SyncSteps {
  /**
   * Whether a pass may run: signed in, as the account whose data these are.
   * "annat-konto" when another account is signed in.
   */
  isSignedIn(): Promise<boolean | "annat-konto">;
  isBackendConfigured(): Promise<boolean>;
  pushChanges(): Promise<unknown>;
  syncBackend(): Promise<BackendSyncReport>;
  fetchApiMe(): Promise<{ display_name: string; version: number }>;
  /** The Microsoft 365 step; true when it changed local data. */
  syncMicrosoft(errors: string[]): Promise<boolean>;
  /** Keeps the time of the last sweep without errors. */
  storeLastSuccess(time: string): Promise<void>;
  log(level: "info" | "warn", area: string, message: string, data?: unknown): void;
  /** Told the errors of a pass, each a text. */
  reportErrors(errors: readonly string[]): void;
}

export interface SyncStatus {
  kör: boolean;
  senaste: string | null;
  fel: string | null;
  /** True when another account than the one whose data these are is signed in. */
  annatKonto: boolean;
}

export interface SyncEngine {
  readonly locked: boolean;
  readonly status: SyncStatus;
  schedulePush(onChanged: () => void): void;
  cancelPush(): void;
  withSyncLock<T>(operation: () => Promise<T>): Promise<T>;
  startupSync(onChanged: () => void): Promise<void>;
  subscribeSyncStatus(receiver: (status: SyncStatus) => void): void;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createSyncEngine(steps: SyncSteps): SyncEngine {
  let lock = false;
  let pushTimer: ReturnType<typeof setTimeout> | null = null;
  let connectionLogged = false;
  let status: SyncStatus = { kör: false, senaste: null, fel: null, annatKonto: false };
  let receiver: ((status: SyncStatus) => void) | null = null;

  const publish = (change: Partial<SyncStatus>) => {
    status = { ...status, ...change };
    receiver?.({ ...status });
  };

  /** Whether a pass may run now; tells the status when another account is signed in. */
  async function mayRun(): Promise<boolean> {
    const answer = await steps.isSignedIn();
    if (answer === "annat-konto") {
      if (!status.annatKonto) publish({ annatKonto: true, fel: OTHER_ACCOUNT_TEXT });
      return false;
    }
    return answer;
  }

  async function backendStep(errors: string[]): Promise<boolean> {
    if (!(await steps.isBackendConfigured())) return false;
    const report = await steps.syncBackend();
    if (!connectionLogged && report.errors.length === 0) {
      connectionLogged = true;
      try {
        const me = await steps.fetchApiMe();
        steps.log("info", "backend", "Ansluten", { som: me.display_name, loggens_version: me.version });
      } catch (error) {
        steps.log("warn", "backend", "Kunde inte fråga vem vi är anslutna som", errorText(error));
      }
    }
    errors.push(...report.errors);
    steps.log("info", "backend", "Synk mot vårt API", {
      skickade: report.push?.accepted ?? 0,
      dubbletter: report.push?.duplicates ?? 0,
      väntar_kvar: report.push?.remaining ?? 0,
      version: report.push?.version ?? null,
      hämtade: report.pull?.fetched ?? 0,
      applicerade: report.pull?.applied ?? 0,
      skapade: report.pull?.created ?? 0,
      borttagna: report.pull?.purged ?? 0,
      sammanslagna: report.pull?.merged ?? 0,
      äldre_än_våra: report.pull?.stale ?? 0,
      okända: report.pull?.unknown ?? 0,
      markör: report.pull?.cursor ?? null,
    });
    for (const error of report.errors) steps.log("warn", "backend", "Synken klagade", error);
    return report.pull?.changed === true || (report.fångst?.skapade ?? 0) > 0;
  }

  /** One step under the lock with the status; false when it did not run. */
  async function runSyncStep(onChanged: () => void, step: (errors: string[]) => Promise<boolean>): Promise<boolean> {
    if (lock || !(await mayRun())) return false;
    if (!tryTake()) return false;
    publish({ kör: true });
    const errors: string[] = [];
    try {
      if (await step(errors)) onChanged();
    } catch (error) {
      errors.push(errorText(error));
    } finally {
      lock = false;
    }
    const change: Partial<SyncStatus> = { kör: false, fel: errors[0] ?? null };
    if (errors.length === 0) {
      change.senaste = nowIso();
      await steps.storeLastSuccess(change.senaste).catch(() => undefined);
    }
    publish(change);
    steps.reportErrors(errors);
    return true;
  }

  async function retrySyncStep(onChanged: () => void, step: (errors: string[]) => Promise<boolean>): Promise<void> {
    for (let attempt = 0; attempt < LOCK_WAITS; attempt += 1) {
      if (await runSyncStep(onChanged, step)) return;
      if (!lock) return;
      await wait(LOCK_WAIT_MS);
    }
  }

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
    if (!(await mayRun())) return;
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
    get status() {
      return { ...status };
    },
    subscribeSyncStatus(next) {
      receiver = next;
      next({ ...status });
    },
    async startupSync(onChanged) {
      steps.log("info", "synk", "Startsynken börjar");
      await retrySyncStep(onChanged, backendStep);
      await retrySyncStep(onChanged, (errors) => steps.syncMicrosoft(errors));
      steps.log("info", "synk", "Startsynken klar");
      engine.schedulePush(onChanged);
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

/**
 * Signed in, and as the account these data belong to. The first account to
 * sync is kept in "konto.oid"; another account signed in later gets nothing
 * of the first account's data, and none of its own mixed in.
 */
async function isSignedIn(): Promise<boolean | "annat-konto"> {
  try {
    const status = await invoke<{ signed_in?: boolean; oid?: string; name?: string }>("auth_status");
    if (status?.signed_in !== true || typeof status.oid !== "string" || status.oid === "") return false;
    const stored = await loadAccount();
    if (stored === null) {
      await storeAccount(status.oid, status.name ?? "");
      return true;
    }
    return stored.oid === status.oid ? true : "annat-konto";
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
  syncBackend,
  fetchApiMe,
  // Planner, flagged mail and attachments join this step as they are built.
  syncMicrosoft: async () => false,
  storeLastSuccess: (time) => setSetting("sync.senast-lyckad", time),
  log: (level, area, message, data) => writeLog(area, message, data, level),
  reportErrors: (errors) => {
    for (const error of errors) logWarn("synk", error);
  },
});

export const startupSync = (onChanged: () => void) => syncEngine.startupSync(onChanged);
export const subscribeSyncStatus = (receiver: (status: SyncStatus) => void) =>
  syncEngine.subscribeSyncStatus(receiver);

export const schedulePush = (onChanged: () => void) => syncEngine.schedulePush(onChanged);
export const withSyncLock = <T>(operation: () => Promise<T>) => syncEngine.withSyncLock(operation);
