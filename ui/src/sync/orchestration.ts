// When the sync engine runs, and what it tells. Three kinds of pass:
//   - the outgoing pass, 1,500 ms after the last reload of the main window's
//     data: it only sends (Planner, the To Do completion mirror, the
//     attachment queue, then the change queue);
//   - the sweep, every 300 s, when the window gains focus and on the account
//     menu's sync command: the backend step, then the Microsoft step;
//   - the start-up sync at sign-in: the backend phase, then the Microsoft
//     phase, each tried again while another pass holds the lock.
// One lock lets one pass run at a time. A pass that finds it held does not
// run beside it: a sweep is skipped, the outgoing pass re-arms itself,
// `withSyncLock` waits and then gives up with a message. Every request a pass
// makes belongs to the sign-in its check found (serviceRequests.ts), and is
// refused once that sign-in has ended.
//
// Every call into a pass is guarded on its own: a failure becomes an error
// text of the pass and the calls after it still run. The status (running,
// last clean pass, first error) has one receiver, the account menu. Only a
// pass that asked a service something tells anything about the sync: one
// that had nothing to ask (no backend service, nothing to send) neither
// counts as a success nor clears an error shown, so that a restart where
// every request would fail never reads "Synkad nyss".
//
// The engine is built from its steps, so that its timing can be tried with
// stand-ins; the page uses `syncEngine`, built from the real ones. A step
// that is null is not part of this build and is left out of the passes.

import { invoke } from "../bridge";
import { logError, writeLog } from "../store/appLog";
import { holdsSyncedData } from "../store/accountData";
import { nowIso } from "../store/db";
import { getSetting, loadAccount, setSetting, storeAccount } from "../store/settings";
import { type BackendSyncReport, type ChangePushReport, errorText, fetchApiMe, isApiConfigured, pushChanges, syncBackend } from "./exchange";
import { type AttachmentQueueReport, runAttachmentQueue } from "./attachmentQueue";
import { type MailPushReport, type MailReport, pushMailCompletion, syncFlaggedMail } from "./flaggedMail";
import { pushComments } from "./commentSync";
import { type PlannerPullReport, type PlannerPushReport, pullPlanner, pushPlannerTasks } from "./planner";
import { OTHER_ACCOUNT_TEXT } from "./otherAccount";
import { tieRequests } from "./serviceRequests";
import { shownSyncError } from "./shownError";

export const SYNC_DEBOUNCE_MS = 1_500;
export const SWEEP_INTERVAL_MS = 300_000;
export const LOCK_WAIT_MS = 250;
export const LOCK_WAITS = 40;
export const LAST_SUCCESS_SETTING = "sync.senast-lyckad";
export const LOCK_BUSY_TEXT = "Synkningen pågår fortfarande. Försök igen om en stund.";

export { OTHER_ACCOUNT_TEXT };

/** What the orchestration reads of the comment push. */
export interface CommentPushReport {
  pushed: number;
  errors: string[];
}

export interface SyncSteps {
  /**
   * Whether a pass may run: signed in, as the account whose data these are.
   * "annat-konto" when another account is signed in. Signed in, it may name
   * the sign-in that answered; the pass's requests are then tied to it.
   */
  isSignedIn(): Promise<boolean | "annat-konto" | SignedIn>;
  isBackendConfigured(): Promise<boolean>;
  /** The tenant of the sign-in configuration, or "" when it cannot be had. */
  tenantIdOrEmpty(): Promise<string>;
  /** Sends the change queue; what the service took, when anything was sent. */
  pushChanges(): Promise<Pick<ChangePushReport, "accepted" | "duplicates"> | void>;
  syncBackend(): Promise<BackendSyncReport>;
  fetchApiMe(): Promise<{ display_name: string; version: number }>;
  pushPlannerTasks: ((tenant: string) => Promise<PlannerPushReport>) | null;
  pullPlanner: ((tenant: string) => Promise<PlannerPullReport>) | null;
  pushMailCompletion(): Promise<MailPushReport>;
  syncFlaggedMail(): Promise<MailReport>;
  runAttachmentQueue: (() => Promise<AttachmentQueueReport>) | null;
  pushComments: (() => Promise<CommentPushReport>) | null;
  /** Keeps the time of the last clean pass. */
  storeLastSuccess(time: string): Promise<void>;
  /** The time of the last clean pass as kept, or null. */
  readLastSuccess(): Promise<string | null>;
  log(level: "info" | "warn" | "error", area: string, message: string, data?: unknown): void;
}

/** A sign-in as auth_status names it ("inloggning"). */
export interface SignedIn {
  inloggning: string;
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
  /** True once the backend phase of the latest start-up sync is over. */
  readonly startupBackendDone: boolean;
  schedulePush(onChanged: () => void): void;
  cancelPush(): void;
  withSyncLock<T>(operation: () => Promise<T>): Promise<T>;
  startupSync(onChanged: () => void): Promise<void>;
  sweep(onChanged: () => void): Promise<void>;
  syncNow(onChanged: () => void): Promise<void>;
  startSyncTimers(onChanged: () => void, focusTarget?: EventTarget | null): () => void;
  subscribeSyncStatus(receiver: (status: SyncStatus) => void): void;
  clearSyncError(): void;
}

/** What a step did beyond its errors: whether it asked any service at all. */
interface StepRun {
  asked: boolean;
}

type Step = (errors: string[], run: StepRun) => Promise<boolean>;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function defaultFocusTarget(): EventTarget | null {
  return typeof window === "undefined" ? null : window;
}

export function createSyncEngine(steps: SyncSteps): SyncEngine {
  let lock = false;
  let pushTimer: ReturnType<typeof setTimeout> | null = null;
  let connectionLogged = false;
  let startupBackendDone = false;
  let status: SyncStatus = { kör: false, senaste: null, fel: null, annatKonto: false };
  let receiver: ((status: SyncStatus) => void) | null = null;

  const publish = (change: Partial<SyncStatus>) => {
    status = { ...status, ...change };
    receiver?.({ ...status });
  };

  const tryTake = () => {
    if (lock) return false;
    lock = true;
    return true;
  };

  /**
   * Whether a pass may run now, and under which sign-in (null when the
   * answer named none). Signed out, the shown error goes; with another
   * account signed in the status says so and stays so until that account
   * may sync.
   */
  async function mayRun(): Promise<{ signIn: string | null } | false> {
    let answer: boolean | "annat-konto" | SignedIn;
    try {
      answer = await steps.isSignedIn();
    } catch {
      answer = false;
    }
    if (answer === "annat-konto") {
      if (!status.annatKonto || status.fel !== OTHER_ACCOUNT_TEXT) publish({ annatKonto: true, fel: OTHER_ACCOUNT_TEXT });
      return false;
    }
    if (!answer) {
      publish(status.annatKonto ? { fel: null, annatKonto: false } : { fel: null });
      return false;
    }
    if (status.annatKonto) publish({ annatKonto: false, fel: null });
    return { signIn: answer === true ? null : answer.inloggning };
  }

  /**
   * Shows the first error of a pass, with a short cause in place of a
   * transport's own text, which goes to the log; signed out, the error is
   * cleared instead. A pass without errors that asked no service anything
   * leaves the status as it is.
   */
  async function reportSyncErrors(errors: readonly string[], asked: boolean): Promise<void> {
    if (errors.length === 0 && !asked) return;
    if (errors.length > 0 && !(await mayRun())) return;
    const first = errors[0] ?? null;
    const shown = first === null ? null : shownSyncError(first);
    if (first !== null && shown !== first) steps.log("warn", "synk", "Synkfelet i sin helhet", { fel: first });
    publish({ fel: shown });
  }

  async function finishSyncStatus(errors: readonly string[], asked: boolean): Promise<void> {
    if (errors.length > 0 || !asked) {
      publish({ kör: false });
      return;
    }
    const time = nowIso();
    publish({ kör: false, senaste: time });
    await steps.storeLastSuccess(time).catch(() => undefined);
  }

  const isBackendConfigured = () => steps.isBackendConfigured().catch(() => false);

  async function backendStep(errors: string[], run: StepRun): Promise<boolean> {
    if (!(await isBackendConfigured())) return false;
    run.asked = true;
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
      fångade: report.fångst?.hämtade ?? 0,
      nya_ur_fångst: report.fångst?.skapade ?? 0,
    });
    for (const error of report.errors) steps.log("warn", "backend", "Synken klagade", error);
    return report.pull?.changed === true || (report.fångst?.skapade ?? 0) > 0;
  }

  async function attachmentStep(errors: string[]): Promise<boolean> {
    if (steps.runAttachmentQueue === null) return false;
    const report = await steps.runAttachmentQueue();
    errors.push(...report.errors);
    let reposted = 0;
    if (report.uploaded > 0 && steps.pushComments !== null) {
      try {
        const comments = await steps.pushComments();
        errors.push(...comments.errors);
        reposted = comments.pushed;
      } catch (error) {
        errors.push(errorText(error));
      }
    }
    const moved = report.uploaded + report.markedRemote + report.deleted + reposted;
    if (moved > 0) {
      steps.log("info", "bilagor", "Bilagekön tömdes", {
        uppladdade: report.uploaded,
        markerade_som_fjärran: report.markedRemote,
        borttagna_i_molnet: report.deleted,
        inlägg_omskrivna_med_länk: reposted,
      });
    }
    for (const error of report.errors) steps.log("warn", "bilagor", "Bilagekön klagade", error);
    return moved > 0;
  }

  async function microsoftStep(errors: string[], run: StepRun): Promise<boolean> {
    if (!startupBackendDone) return false;
    run.asked = true;
    const tenant = await steps.tenantIdOrEmpty().catch(() => "");
    let changed = false;
    if (steps.pullPlanner !== null) {
      try {
        const r = await steps.pullPlanner(tenant);
        errors.push(...r.errors);
        steps.log("info", "planner", "Hämtning från Planner", {
          nya: r.created,
          uppdaterade: r.updated,
          borttagna_tilldelningar: r.trashed,
          oförändrade: r.unchanged,
          skickade: r.pushed,
          konflikter: r.conflicts,
          kommentarer_in: r.commentsImported,
          kommentarer_ut: r.commentsPushed,
          kommentarer_ändrade: r.commentsUpdated,
        });
        for (const error of r.errors) steps.log("warn", "planner", "Planner klagade", error);
        // Tasks sent count too: the main window's reload then counts what
        // still waits after the push, not what waited before it.
        const tasks = r.created + r.updated + r.trashed + r.pushed + r.conflicts;
        changed = tasks + r.commentsImported + r.commentsPushed + r.commentsUpdated > 0;
      } catch (error) {
        errors.push(errorText(error));
      }
    }
    try {
      const r = await steps.syncFlaggedMail();
      errors.push(...r.errors);
      const moved = r.imported + r.acknowledged + r.unflagged + r.pulled;
      if (moved > 0 || r.watermarkCreated !== null || r.errors.length > 0) {
        steps.log("info", "mail", "Flaggade mail", {
          inlästa: r.imported,
          speglade_till_outlook: r.acknowledged,
          avflaggade: r.unflagged,
          avbockade_i_outlook: r.pulled,
          äldre_lämnade: r.skippedOld,
          vattenmärke_satt: r.watermarkCreated,
        });
      }
      for (const error of r.errors) steps.log("warn", "mail", "Mailhämtningen klagade", error);
      changed ||= moved > 0;
    } catch (error) {
      errors.push(errorText(error));
    }
    try {
      changed = (await attachmentStep(errors)) || changed;
    } catch (error) {
      errors.push(errorText(error));
    }
    return changed;
  }

  /** One step under the lock with the status; false when it did not run. */
  async function runSyncStep(onChanged: () => void, step: Step): Promise<boolean> {
    const admitted = lock ? false : await mayRun();
    if (!admitted || !tryTake()) return false;
    // Every request of the step belongs to the sign-in checked just now.
    tieRequests(admitted.signIn);
    publish({ kör: true });
    const errors: string[] = [];
    const run: StepRun = { asked: false };
    try {
      if (await step(errors, run)) onChanged();
    } catch (error) {
      errors.push(errorText(error));
    } finally {
      tieRequests(null);
      lock = false;
    }
    await finishSyncStatus(errors, run.asked);
    await reportSyncErrors(errors, run.asked);
    return true;
  }

  async function retrySyncStep(onChanged: () => void, step: Step): Promise<void> {
    for (let attempt = 0; attempt < LOCK_WAITS; attempt += 1) {
      if (await runSyncStep(onChanged, step)) return;
      if (!lock) return;
      await wait(LOCK_WAIT_MS);
    }
  }

  const sweepStep: Step = async (errors, run) => {
    let changed = false;
    try {
      changed = await backendStep(errors, run);
    } catch (error) {
      errors.push(errorText(error));
    }
    try {
      changed = (await microsoftStep(errors, run)) || changed;
    } catch (error) {
      errors.push(errorText(error));
    }
    return changed;
  };

  async function outgoingPass(onChanged: () => void): Promise<void> {
    if (lock) {
      engine.schedulePush(onChanged);
      return;
    }
    const admitted = await mayRun();
    if (!admitted) return;
    // Another pass may have taken the lock while the sign-in was asked.
    if (!tryTake()) {
      engine.schedulePush(onChanged);
      return;
    }
    tieRequests(admitted.signIn);
    const errors: string[] = [];
    // Whether anything went out and a service took it.
    let sent = false;
    try {
      if (startupBackendDone && steps.pushPlannerTasks !== null) {
        try {
          const r = await steps.pushPlannerTasks(await steps.tenantIdOrEmpty().catch(() => ""));
          errors.push(...r.errors);
          if (r.pushed + r.conflicts + r.commentsPushed > 0) {
            sent = true;
            onChanged();
          }
        } catch (error) {
          errors.push(errorText(error));
          steps.log("error", "planner", "Skrivningen till Planner gick inte fram", { fel: errorText(error) });
        }
      }
      if (startupBackendDone) {
        try {
          const r = await steps.pushMailCompletion();
          errors.push(...r.errors);
          if (r.acknowledged + r.unflagged > 0) {
            sent = true;
            onChanged();
          }
        } catch (error) {
          errors.push(errorText(error));
        }
        try {
          if (await attachmentStep(errors)) {
            sent = true;
            onChanged();
          }
        } catch (error) {
          errors.push(errorText(error));
        }
      }
      if (await isBackendConfigured()) {
        try {
          const pushed = await steps.pushChanges();
          if (pushed && pushed.accepted + pushed.duplicates > 0) sent = true;
        } catch (error) {
          errors.push(errorText(error));
        }
      }
    } finally {
      tieRequests(null);
      lock = false;
    }
    await reportSyncErrors(errors, sent);
  }

  const engine: SyncEngine = {
    get locked() {
      return lock;
    },
    get status() {
      return { ...status };
    },
    get startupBackendDone() {
      return startupBackendDone;
    },
    subscribeSyncStatus(next) {
      receiver = next;
      next({ ...status });
      if (status.senaste !== null) return;
      steps
        .readLastSuccess()
        .then((stored) => {
          if (stored && status.senaste === null) publish({ senaste: stored });
        })
        .catch(() => undefined);
    },
    clearSyncError() {
      publish({ fel: null });
    },
    async startupSync(onChanged) {
      steps.log("info", "synk", "Startsynken börjar");
      startupBackendDone = false;
      await retrySyncStep(onChanged, backendStep);
      startupBackendDone = true;
      await retrySyncStep(onChanged, microsoftStep);
      steps.log("info", "synk", "Startsynken klar");
      engine.schedulePush(onChanged);
    },
    async sweep(onChanged) {
      await runSyncStep(onChanged, sweepStep);
    },
    async syncNow(onChanged) {
      steps.log("info", "synk", "Svep: begärt av användaren");
      await engine.sweep(onChanged);
    },
    startSyncTimers(onChanged, focusTarget = defaultFocusTarget()) {
      const interval = setInterval(() => {
        steps.log("info", "synk", "Svep: intervallet");
        void engine.sweep(onChanged);
      }, SWEEP_INTERVAL_MS);
      const onFocus = () => {
        steps.log("info", "synk", "Svep: fönstret fick fokus");
        void engine.sweep(onChanged);
      };
      focusTarget?.addEventListener("focus", onFocus);
      return () => {
        clearInterval(interval);
        focusTarget?.removeEventListener("focus", onFocus);
        engine.cancelPush();
      };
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
 * Whether the signed-in account may own the local data: "eget" when it does
 * (kept as the account when none was kept, or when nothing synced is stored
 * here, as after a database rebuild), "annat" when the data belong to the
 * account kept before. The main window and every pass ask this, so an
 * account signed in later never gets the first account's data, nor mixes
 * its own in.
 */
export async function claimAccount(oid: string, name: string): Promise<"eget" | "annat"> {
  const stored = await loadAccount();
  // Object ids are GUIDs: their case carries no meaning.
  const same = stored !== null && stored.oid.toLowerCase() === oid.toLowerCase();
  if (stored !== null && !same && (await holdsSyncedData())) return "annat";
  if (!same || stored?.namn !== name) await storeAccount(oid, name);
  return "eget";
}

async function isSignedIn(): Promise<boolean | "annat-konto" | SignedIn> {
  try {
    const status = await invoke<{ signed_in?: boolean; oid?: string; name?: string; inloggning?: unknown }>(
      "auth_status",
    );
    if (status?.signed_in !== true || typeof status.oid !== "string" || status.oid === "") return false;
    if ((await claimAccount(status.oid, status.name ?? "")) !== "eget") return "annat-konto";
    return typeof status.inloggning === "string" ? { inloggning: status.inloggning } : true;
  } catch (error) {
    logError("synk", "Inloggningsstatusen gick inte att läsa", error);
    return false;
  }
}

/** The page's sync engine. */
export const syncEngine = createSyncEngine({
  isSignedIn,
  isBackendConfigured: isApiConfigured,
  tenantIdOrEmpty: () => invoke<string>("entra_tenant_id").then((t) => (typeof t === "string" ? t : "")),
  pushChanges,
  syncBackend,
  fetchApiMe,
  pushPlannerTasks,
  pullPlanner,
  pushMailCompletion,
  syncFlaggedMail,
  runAttachmentQueue,
  pushComments,
  storeLastSuccess: (time) => setSetting(LAST_SUCCESS_SETTING, time),
  readLastSuccess: () => getSetting(LAST_SUCCESS_SETTING),
  log: (level, area, message, data) => writeLog(area, message, data, level),
});

export const startupSync = (onChanged: () => void) => syncEngine.startupSync(onChanged);
export const syncNow = (onChanged: () => void) => syncEngine.syncNow(onChanged);
export const startSyncTimers = (onChanged: () => void) => syncEngine.startSyncTimers(onChanged);
export const subscribeSyncStatus = (receiver: (status: SyncStatus) => void) =>
  syncEngine.subscribeSyncStatus(receiver);
export const clearSyncError = () => syncEngine.clearSyncError();
export const schedulePush = (onChanged: () => void) => syncEngine.schedulePush(onChanged);
export const withSyncLock = <T>(operation: () => Promise<T>) => syncEngine.withSyncLock(operation);
/** True while another account than the one whose data these are is signed in. */
export const isOtherAccount = () => syncEngine.status.annatKonto;
