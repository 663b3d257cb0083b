// The timing of the sync engine with stand-in steps and fake timers: the
// outgoing pass after a burst of edits, a pass held off by the lock, and the
// lock's wait that gives up.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSyncEngine, LOCK_BUSY_TEXT, OTHER_ACCOUNT_TEXT, type SyncSteps } from "./orchestration";

const REPORT = {
  push: { accepted: 1, duplicates: 0, version: 1, remaining: 0 },
  pull: { fetched: 1, applied: 1, created: 0, purged: 0, own: 0, stale: 0, merged: 0, unknown: 0, cursor: 1, changed: true },
  fångst: { hämtade: 0, skapade: 0, kvitterade: 0, errors: [] },
  errors: [],
};

function steps(overrides: Partial<SyncSteps> = {}) {
  const calls = { push: 0, backend: 0, errors: [] as string[][], log: [] as string[], lastSuccess: [] as string[] };
  const s: SyncSteps = {
    isSignedIn: async () => true,
    isBackendConfigured: async () => true,
    pushChanges: async () => {
      calls.push += 1;
    },
    syncBackend: async () => {
      calls.backend += 1;
      return REPORT;
    },
    fetchApiMe: async () => ({ display_name: "Test", version: 1 }),
    syncMicrosoft: async () => false,
    storeLastSuccess: async (time) => {
      calls.lastSuccess.push(time);
    },
    log: (_, area, message) => calls.log.push(`${area}: ${message}`),
    reportErrors: (errors) => calls.errors.push([...errors]),
    ...overrides,
  };
  return { s, calls };
}

beforeEach(() => vi.useFakeTimers());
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
    let release = () => {};
    const held = engine.withSyncLock(() => new Promise<void>((r) => (release = r)));
    engine.schedulePush(() => {});
    await vi.advanceTimersByTimeAsync(1_500 * 3);
    expect(calls.push).toBe(0);
    release();
    await held;
    await vi.advanceTimersByTimeAsync(1_500);
    expect(calls.push).toBe(1);
  });

  it("signed out, nothing is sent; a failing push is reported", async () => {
    const out = steps({ isSignedIn: async () => false });
    const engine = createSyncEngine(out.s);
    engine.schedulePush(() => {});
    await vi.advanceTimersByTimeAsync(1_500);
    expect(out.calls.push).toBe(0);

    const failing = steps({ pushChanges: async () => Promise.reject("Backend svarade 500 Internal Server Error på /api/changes: x") });
    const second = createSyncEngine(failing.s);
    second.schedulePush(() => {});
    await vi.advanceTimersByTimeAsync(1_500);
    expect(failing.calls.errors).toEqual([["Backend svarade 500 Internal Server Error på /api/changes: x"]]);
    expect(second.locked).toBe(false);
  });
});

describe("withSyncLock", () => {
  it("waits for the holder, then runs", async () => {
    const engine = createSyncEngine(steps().s);
    let release = () => {};
    const first = engine.withSyncLock(() => new Promise<void>((r) => (release = r)));
    const order: string[] = [];
    const second = engine.withSyncLock(async () => order.push("andra"));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(order).toEqual([]);
    release();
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
  it("logs its start and end, runs the backend step, sets the last success and arms a push", async () => {
    vi.setSystemTime(new Date("2026-07-01T09:00:00Z"));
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
    expect(changed).toHaveBeenCalledTimes(1);
    expect(calls.lastSuccess).toEqual(["2026-07-01T09:00:00Z", "2026-07-01T09:00:00Z"]);
    expect(engine.status).toMatchObject({ kör: false, senaste: "2026-07-01T09:00:00Z", fel: null });
    await vi.advanceTimersByTimeAsync(1_500);
    expect(calls.push).toBe(1);
  });

  it("with another account signed in nothing is synced and the status says why", async () => {
    const { s, calls } = steps({ isSignedIn: async () => "annat-konto" });
    const engine = createSyncEngine(s);
    const seen: unknown[] = [];
    engine.subscribeSyncStatus((status) => seen.push(status));
    await engine.startupSync(() => {});
    await vi.advanceTimersByTimeAsync(1_500);
    expect(calls.backend).toBe(0);
    expect(calls.push).toBe(0);
    expect(engine.status).toMatchObject({ annatKonto: true, fel: OTHER_ACCOUNT_TEXT });
    expect(seen).toHaveLength(2);
  });
});
