// The timing and the bookkeeping of the sync engine with stand-in steps and
// fake timers: the outgoing pass after a burst of edits, passes held off by
// the lock, the start-up sync and its phases, sweeps from the timer, focus
// and the sync command, the status and the log lines of each pass.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSyncEngine, LOCK_BUSY_TEXT, OTHER_ACCOUNT_TEXT, type SyncSteps } from "./orchestration";
import type { MailReport } from "./flaggedMail";
import type { PlannerPullReport } from "./planner";
import { fromNative } from "./shownError";

const REPORT = {
  push: { accepted: 1, duplicates: 0, version: 1, remaining: 0 },
  pull: { fetched: 1, applied: 1, created: 0, purged: 0, own: 0, stale: 0, merged: 0, unknown: 0, cursor: 1, changed: true, refused: [] },
  fångst: { hämtade: 0, skapade: 0, kvitterade: 0, errors: [] },
  errors: [],
};

const NOTHING_PULLED: PlannerPullReport = {
  created: 0,
  updated: 0,
  unchanged: 0,
  trashed: 0,
  pushed: 0,
  conflicts: 0,
  commentsPushed: 0,
  commentsImported: 0,
  commentsUpdated: 0,
  errors: [],
};

const QUIET_MAIL: MailReport = {
  imported: 0,
  acknowledged: 0,
  unflagged: 0,
  pulled: 0,
  skippedOld: 0,
  watermarkCreated: null,
  errors: [],
};

function steps(overrides: Partial<SyncSteps> = {}) {
  const calls = { push: 0, backend: 0, mailPush: 0, mailSweep: 0, log: [] as string[], lastSuccess: [] as string[] };
  const s: SyncSteps = {
    isSignedIn: async () => true,
    isBackendConfigured: async () => true,
    tenantIdOrEmpty: async () => "tenant-t",
    pushChanges: async () => {
      calls.push += 1;
    },
    syncBackend: async () => {
      calls.backend += 1;
      return REPORT;
    },
    fetchApiMe: async () => ({ display_name: "Test", version: 1 }),
    pushPlannerTasks: null,
    pullPlanner: null,
    pushMailCompletion: async () => {
      calls.mailPush += 1;
      return { acknowledged: 0, unflagged: 0, errors: [] };
    },
    syncFlaggedMail: async () => {
      calls.mailSweep += 1;
      return QUIET_MAIL;
    },
    runAttachmentQueue: null,
    pushComments: null,
    storeLastSuccess: async (time) => {
      calls.lastSuccess.push(time);
    },
    readLastSuccess: async () => null,
    log: (_, area, message) => calls.log.push(`${area}: ${message}`),
    ...overrides,
  };
  return { s, calls };
}

/** A promise and the function that settles it, for a pass held open. */
function gate() {
  let open = () => {};
  const shut = new Promise<void>((resolve) => (open = resolve));
  return { shut, open };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-07-01T09:00:00Z"));
});
afterEach(() => vi.useRealTimers());

describe("the outgoing pass", () => {
  it("ten edits within a second give one pass, 1,500 ms after the last", async () => {
    const { s, calls } = steps();
    const engine = createSyncEngine(s);
    for (let i = 0; i < 10; i += 1) {
      engine.schedulePush(() => {});
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(1_399);
    expect(calls.push).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.push).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls.push).toBe(1);
  });

  it("a pass whose timer fires while the lock is held runs 1,500 ms later, until the lock is free", async () => {
    const { s, calls } = steps();
    const engine = createSyncEngine(s);
    const held = gate();
    const holding = engine.withSyncLock(() => held.shut);
    engine.schedulePush(() => {});
    await vi.advanceTimersByTimeAsync(1_500 * 3);
    expect(calls.push).toBe(0);
    held.open();
    await holding;
    await vi.advanceTimersByTimeAsync(1_500);
    expect(calls.push).toBe(1);
  });

  it("signed out, nothing is sent and the shown error goes", async () => {
    const { s, calls } = steps({ isSignedIn: async () => false });
    const engine = createSyncEngine(s);
    engine.schedulePush(() => {});
    await vi.advanceTimersByTimeAsync(1_500);
    expect(calls.push + calls.mailPush).toBe(0);
    expect(engine.status.fel).toBeNull();
  });

  it("before the start-up's backend phase only the change queue goes; after it the mail mirror too", async () => {
    const { s, calls } = steps();
    const engine = createSyncEngine(s);
    engine.schedulePush(() => {});
    await vi.advanceTimersByTimeAsync(1_500);
    expect({ push: calls.push, mail: calls.mailPush }).toEqual({ push: 1, mail: 0 });
    await engine.startupSync(() => {});
    await vi.advanceTimersByTimeAsync(1_500);
    expect({ push: calls.push, mail: calls.mailPush }).toEqual({ push: 2, mail: 1 });
  });

  it("a failing push shows its error with a short cause, the whole text in the log; a clean pass that sent something clears it", async () => {
    let outcome: "fails" | "nothing to send" | "sends" = "fails";
    const { s, calls } = steps({
      pushChanges: async () => {
        if (outcome === "fails") throw fromNative("Backend svarade 500 Internal Server Error på /api/changes: x");
        return outcome === "sends" ? { accepted: 1, duplicates: 0 } : undefined;
      },
    });
    const engine = createSyncEngine(s);
    engine.schedulePush(() => {});
    await vi.advanceTimersByTimeAsync(1_500);
    const shown = { fel: "Synken gick inte fram: tjänsten svarade med ett fel (500)", senaste: null };
    expect(engine.status).toMatchObject(shown);
    expect(calls.log).toContain("synk: Synkfelet i sin helhet");
    expect(engine.locked).toBe(false);
    // A pass that asked no service anything tells nothing: the error stays.
    outcome = "nothing to send";
    engine.schedulePush(() => {});
    await vi.advanceTimersByTimeAsync(1_500);
    expect(engine.status).toMatchObject(shown);
    outcome = "sends";
    engine.schedulePush(() => {});
    await vi.advanceTimersByTimeAsync(1_500);
    expect(engine.status).toMatchObject({ fel: null, senaste: null, kör: false });
  });

  it("each call is guarded: a failing Planner push is logged and the mail mirror and the queue still go", async () => {
    const changed = vi.fn();
    const { s, calls } = steps({
      pushPlannerTasks: async () => {
        throw fromNative("Graph svarade 503");
      },
      pushMailCompletion: async () => {
        calls.mailPush += 1;
        return { acknowledged: 1, unflagged: 0, errors: [] };
      },
    });
    const engine = createSyncEngine(s);
    await engine.startupSync(() => {});
    engine.cancelPush();
    engine.schedulePush(changed);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(calls.log).toContain("planner: Skrivningen till Planner gick inte fram");
    expect(calls.mailPush).toBe(1);
    expect(calls.push).toBe(1);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(engine.status.fel).toBe("Synken gick inte fram: tjänsten svarade med ett fel (503)");
  });
});

describe("withSyncLock", () => {
  it("waits for the holder, then runs", async () => {
    const engine = createSyncEngine(steps().s);
    const held = gate();
    const first = engine.withSyncLock(() => held.shut);
    const order: string[] = [];
    const second = engine.withSyncLock(async () => order.push("andra"));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(order).toEqual([]);
    held.open();
    await first;
    await vi.advanceTimersByTimeAsync(250);
    await second;
    expect(order).toEqual(["andra"]);
  });

  it("gives up with a Swedish text when the lock is still held after 40 checks, never running beside it", async () => {
    const engine = createSyncEngine(steps().s);
    void engine.withSyncLock(() => new Promise<void>(() => {}));
    const ran = vi.fn();
    const waiting = engine.withSyncLock(async () => ran());
    const outcome = expect(waiting).rejects.toThrow(LOCK_BUSY_TEXT);
    await vi.advanceTimersByTimeAsync(40 * 250);
    await outcome;
    expect(ran).not.toHaveBeenCalled();
  });
});

describe("the start-up sync", () => {
  it("logs its start and end, runs both phases, sets the last success and arms a push", async () => {
    const { s, calls } = steps();
    const engine = createSyncEngine(s);
    const changed = vi.fn();
    await engine.startupSync(changed);
    expect(calls.log).toEqual([
      "synk: Startsynken börjar",
      "backend: Ansluten",
      "backend: Synk mot vårt API",
      "synk: Startsynken klar",
    ]);
    expect(calls.mailSweep).toBe(1);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(calls.lastSuccess).toEqual(["2026-07-01T09:00:00Z", "2026-07-01T09:00:00Z"]);
    expect(engine.status).toMatchObject({ kör: false, senaste: "2026-07-01T09:00:00Z", fel: null });
    await vi.advanceTimersByTimeAsync(1_500);
    expect(calls.push).toBe(1);
  });

  it("signed out, it writes its two lines and runs no step", async () => {
    const { s, calls } = steps({ isSignedIn: async () => false });
    const engine = createSyncEngine(s);
    await engine.startupSync(() => {});
    engine.cancelPush();
    expect(calls.log).toEqual(["synk: Startsynken börjar", "synk: Startsynken klar"]);
    expect(calls.backend + calls.mailSweep).toBe(0);
    expect(engine.status.fel).toBeNull();
  });

  it("with another account signed in nothing is synced and the status says why", async () => {
    const { s, calls } = steps({ isSignedIn: async () => "annat-konto" });
    const engine = createSyncEngine(s);
    const seen: unknown[] = [];
    engine.subscribeSyncStatus((status) => seen.push(status));
    await engine.startupSync(() => {});
    await vi.advanceTimersByTimeAsync(1_500);
    await engine.syncNow(() => {});
    expect(calls.backend + calls.push + calls.mailSweep + calls.mailPush).toBe(0);
    expect(engine.status).toMatchObject({ annatKonto: true, fel: OTHER_ACCOUNT_TEXT });
    expect(seen).toHaveLength(2);
  });

  it("held off by a pass for more than 10 s, it skips the backend phase and still enables the Microsoft one", async () => {
    const { s, calls } = steps();
    const engine = createSyncEngine(s);
    const held = gate();
    const holding = engine.withSyncLock(() => held.shut);
    const startup = engine.startupSync(() => {});
    await vi.advanceTimersByTimeAsync(40 * 250);
    expect(engine.startupBackendDone).toBe(true);
    held.open();
    await holding;
    await vi.advanceTimersByTimeAsync(40 * 250);
    await startup;
    expect(calls.backend).toBe(0);
    expect(calls.mailSweep).toBe(1);
  });
});

describe("sweeps", () => {
  it("run every 300 s and on focus, each with its line; the stop function ends both and the pending push", async () => {
    const { s, calls } = steps();
    const engine = createSyncEngine(s);
    const window = new EventTarget();
    const stop = engine.startSyncTimers(() => {}, window);
    await vi.advanceTimersByTimeAsync(300_000);
    expect(calls.log).toContain("synk: Svep: intervallet");
    expect(calls.backend).toBe(1);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.log).toContain("synk: Svep: fönstret fick fokus");
    expect(calls.backend).toBe(2);
    engine.schedulePush(() => {});
    stop();
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(600_000);
    expect(calls.backend).toBe(2);
    expect(calls.push).toBe(0);
  });

  it("a focus sweep and a button sweep at once: only one runs", async () => {
    const held = gate();
    const { s, calls } = steps({
      syncBackend: async () => {
        calls.backend += 1;
        await held.shut;
        return REPORT;
      },
    });
    const engine = createSyncEngine(s);
    const window = new EventTarget();
    engine.startSyncTimers(() => {}, window);
    window.dispatchEvent(new Event("focus"));
    const button = engine.syncNow(() => {});
    await vi.advanceTimersByTimeAsync(0);
    held.open();
    await button;
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.backend).toBe(1);
    expect(calls.log.filter((l) => l === "synk: Svep: begärt av användaren")).toHaveLength(1);
  });

  it("without a backend service: the backend step logs nothing, the Microsoft step runs, a clean sweep sets the last success", async () => {
    const { s, calls } = steps({ isBackendConfigured: async () => false });
    const engine = createSyncEngine(s);
    await engine.startupSync(() => {});
    calls.log.length = 0;
    vi.setSystemTime(new Date("2026-07-01T10:00:00Z"));
    await engine.syncNow(() => {});
    expect(calls.log).toEqual(["synk: Svep: begärt av användaren"]);
    expect(calls.backend).toBe(0);
    expect(calls.mailSweep).toBe(2);
    expect(engine.status.senaste).toBe("2026-07-01T10:00:00Z");
    await vi.advanceTimersByTimeAsync(1_500);
    expect(calls.push).toBe(0);
  });

  it("an error in the mail step keeps the old last success and shows the error, with the mail lines", async () => {
    let mail: MailReport = QUIET_MAIL;
    const { s, calls } = steps({ syncFlaggedMail: async () => mail });
    const engine = createSyncEngine(s);
    await engine.startupSync(() => {});
    engine.cancelPush();
    const before = engine.status.senaste;
    mail = { ...QUIET_MAIL, errors: ["Ingen lista"] };
    vi.setSystemTime(new Date("2026-07-01T10:00:00Z"));
    calls.log.length = 0;
    await engine.syncNow(() => {});
    expect(engine.status).toMatchObject({ senaste: before, fel: "Ingen lista", kör: false });
    expect(calls.log).toContain("mail: Flaggade mail");
    expect(calls.log).toContain("mail: Mailhämtningen klagade");
  });

  it.each([
    ["a pass that found nothing", QUIET_MAIL, false, false],
    ["a pass that set the watermark", { ...QUIET_MAIL, watermarkCreated: "2026-07-01T09:00:00.000Z" }, true, false],
    ["a pass that brought a mail in", { ...QUIET_MAIL, imported: 1 }, true, true],
    ["a pass that only counted older mails", { ...QUIET_MAIL, skippedOld: 3 }, false, false],
  ])("flagged mail: %s", async (_, report, logged, reloads) => {
    const changed = vi.fn();
    const { s, calls } = steps({ isBackendConfigured: async () => false, syncFlaggedMail: async () => report });
    const engine = createSyncEngine(s);
    await engine.startupSync(changed);
    engine.cancelPush();
    expect(calls.log.includes("mail: Flaggade mail")).toBe(logged);
    expect(changed).toHaveBeenCalledTimes(reloads ? 1 : 0);
  });

  it('"Ansluten" is written once; when asking fails the warning is written and never tried again', async () => {
    const me = vi.fn(async () => {
      throw new Error("Backend svarade 500");
    });
    const { s, calls } = steps({ fetchApiMe: me });
    const engine = createSyncEngine(s);
    await engine.syncNow(() => {});
    await engine.syncNow(() => {});
    expect(me).toHaveBeenCalledTimes(1);
    expect(calls.log.filter((l) => l === "backend: Kunde inte fråga vem vi är anslutna som")).toHaveLength(1);
    expect(calls.log).not.toContain("backend: Ansluten");
  });

  it("a sweep before the start-up's backend phase runs only the backend step", async () => {
    const { s, calls } = steps();
    const engine = createSyncEngine(s);
    await engine.syncNow(() => {});
    expect({ backend: calls.backend, mail: calls.mailSweep }).toEqual({ backend: 1, mail: 0 });
  });

  it("a failing Planner pull does not stop the mail pass; uploads re-post comments and write the attachment line", async () => {
    const pushComments = vi.fn(async () => ({ pushed: 2, errors: [] }));
    const { s, calls } = steps({
      pullPlanner: async () => {
        throw fromNative("Graph svarade 401");
      },
      runAttachmentQueue: async () => ({ uploaded: 1, markedRemote: 0, deleted: 0, errors: ["en fil"] }),
      pushComments,
    });
    const engine = createSyncEngine(s);
    await engine.startupSync(() => {});
    engine.cancelPush();
    expect(calls.mailSweep).toBe(1);
    expect(pushComments).toHaveBeenCalledTimes(1);
    expect(calls.log).toEqual(expect.arrayContaining(["bilagor: Bilagekön tömdes", "bilagor: Bilagekön klagade"]));
    expect(calls.log).not.toContain("planner: Hämtning från Planner");
    expect(engine.status.fel).toBe("Synken gick inte fram: tjänsten svarade med ett fel (401)");
  });

  it("a sweep whose Planner step only sent tasks reloads, so what still waits is counted after the push", async () => {
    const changed = vi.fn();
    const sent = { ...NOTHING_PULLED, unchanged: 1, pushed: 1 };
    const { s } = steps({ isBackendConfigured: async () => false, pullPlanner: async () => sent });
    const engine = createSyncEngine(s);
    await engine.startupSync(changed);
    engine.cancelPush();
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it("a subscriber that arrives before any pass gets the kept last success", async () => {
    const { s } = steps({ readLastSuccess: async () => "2026-06-30T08:00:00Z" });
    const engine = createSyncEngine(s);
    const seen: (string | null)[] = [];
    engine.subscribeSyncStatus((status) => seen.push(status.senaste));
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([null, "2026-06-30T08:00:00Z"]);
  });
});

describe("after a restart", () => {
  const KEPT = "2026-07-01T06:00:00Z";

  it.each([
    ["no backend service, Planner unreachable", { isBackendConfigured: async () => false }],
    ["every service unreachable", {
      syncBackend: async () => ({ push: null, pull: null, fångst: null, errors: [String(fromNative("når inte https://backend.vimra.example: Could not connect"))] }),
    }],
  ])("%s: the kept last success stands until the first pass, whose failure shows as soon as it ends", async (_, more) => {
    const { s, calls } = steps({
      ...more,
      readLastSuccess: async () => KEPT,
      pullPlanner: async () => {
        throw fromNative("når inte Graph: Could not connect to server");
      },
    });
    const engine = createSyncEngine(s);
    const seen: { senaste: string | null; fel: string | null }[] = [];
    engine.subscribeSyncStatus(({ senaste, fel }) => seen.push({ senaste, fel }));
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.status).toMatchObject({ senaste: KEPT, fel: null });
    await engine.startupSync(() => {});
    expect(engine.status).toMatchObject({ senaste: KEPT, fel: "Synken gick inte fram: ingen nätverksanslutning", kör: false });
    // The outgoing pass after it has nothing to send: it asks no service and the failure stays.
    await vi.advanceTimersByTimeAsync(1_500);
    expect(engine.status).toMatchObject({ senaste: KEPT, fel: "Synken gick inte fram: ingen nätverksanslutning" });
    // Never a success that was not one.
    expect(calls.lastSuccess).toEqual([]);
    expect(seen.every((status) => status.senaste === null || status.senaste === KEPT)).toBe(true);
  });

  it("a start-up whose backend phase has no service to ask sets no last success; its Microsoft phase does", async () => {
    const { s, calls } = steps({ isBackendConfigured: async () => false, readLastSuccess: async () => KEPT });
    const engine = createSyncEngine(s);
    const seen: (string | null)[] = [];
    engine.subscribeSyncStatus(({ senaste }) => seen.push(senaste));
    await vi.advanceTimersByTimeAsync(0);
    await engine.startupSync(() => {});
    engine.cancelPush();
    expect(calls.lastSuccess).toEqual(["2026-07-01T09:00:00Z"]);
    expect(seen.filter((senaste, i) => senaste !== seen[i - 1])).toEqual([null, KEPT, "2026-07-01T09:00:00Z"]);
  });
});
