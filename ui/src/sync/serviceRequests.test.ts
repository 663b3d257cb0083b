// Which of the sync's requests carry a sign-in: those of a pass carry the
// one its check named, from its start to its end; those made outside the
// passes, under the sync lock of another operation or after a pass, none.
// The engine runs with stand-in steps; the requests go through the real
// bridge to a transport that records them.

import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setTransport } from "../bridge";
import { graphGet } from "./graph";
import { createSyncEngine, type SignedIn, type SyncSteps } from "./orchestration";
import { apiPost } from "./exchange";

const QUIET = { imported: 0, acknowledged: 0, unflagged: 0, pulled: 0, skippedOld: 0, watermarkCreated: null, errors: [] };

let sent: { cmd: string; inloggning: unknown }[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  sent = [];
  setTransport({
    label: "main",
    invoke: async (cmd, args) => {
      sent.push({ cmd, inloggning: args?.inloggning });
      return { accepted: 0, duplicates: 0, version: 0 };
    },
    listen: () => () => {},
    emit: async () => {},
  });
});
afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

/** An engine whose every step makes one Graph and one backend request. */
function engineSignedIn(answer: boolean | SignedIn) {
  const request = async () => {
    await graphGet("/me/planner/tasks");
    await apiPost("/api/changes", {});
  };
  const steps: SyncSteps = {
    isSignedIn: async () => answer,
    isBackendConfigured: async () => true,
    tenantIdOrEmpty: async () => "",
    pushChanges: request,
    syncBackend: async () => {
      await request();
      return { push: null, pull: null, fångst: null, errors: [] };
    },
    fetchApiMe: async () => ({ display_name: "", version: 0 }),
    pushPlannerTasks: null,
    pullPlanner: null,
    pushMailCompletion: async () => ({ acknowledged: 0, unflagged: 0, errors: [] }),
    syncFlaggedMail: async () => QUIET,
    runAttachmentQueue: null,
    pushComments: null,
    storeLastSuccess: async () => {},
    readLastSuccess: async () => null,
    log: () => {},
  };
  return createSyncEngine(steps);
}

type Engine = ReturnType<typeof engineSignedIn>;

it.each([
  ["a sweep", "7", { inloggning: "7" }, (e: Engine) => e.sweep(() => {})],
  ["the start-up sync", "7", { inloggning: "7" }, (e: Engine) => e.startupSync(() => {})],
  [
    "the outgoing pass",
    "12",
    { inloggning: "12" },
    async (e: Engine) => {
      e.schedulePush(() => {});
      await vi.advanceTimersByTimeAsync(1_500);
    },
  ],
  ["a sweep whose status names no sign-in", undefined, true, (e: Engine) => e.sweep(() => {})],
  ["another operation under the sync lock", undefined, { inloggning: "7" }, (e: Engine) => e.withSyncLock(() => graphGet("/me"))],
] as const)("%s: its requests carry %s", async (_, carried, answer, run) => {
  const engine = engineSignedIn(answer);
  await run(engine);
  engine.cancelPush();
  const requests = sent.filter((r) => r.cmd === "graph_get" || r.cmd === "api_post");
  expect(requests.length).toBeGreaterThan(0);
  expect(requests.map((r) => r.inloggning)).toEqual(requests.map(() => carried));
  // Once the pass is over, a request of the user's own carries none.
  await graphGet("/me");
  expect(sent.at(-1)).toEqual({ cmd: "graph_get", inloggning: undefined });
});
