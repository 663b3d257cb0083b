// A sweep whose sign-in ends while it waits, against the loopback fakes: one
// answer of the sweep is held back while the device signs out and another
// account signs in, and nothing the sweep asks after that reaches the
// service, neither into the new account's data nor out of it into these.

import { afterAll, beforeAll, expect, it, vi } from "vitest";
import type { Transport } from "../bridge";
import { type Device, signInTurn, startDevice, startTestFakes, type StartedFakes } from "./testing/devices";

// Every request crosses the bridge host, libcurl and the fakes' TLS server.
vi.setConfig({ testTimeout: 60_000 });

const REFUSAL = "Begäran skickades inte: inloggningen har bytts sedan synken började.";

const SECOND = {
  id: "00000000-0000-0000-0000-0000000000b2",
  displayName: "Bertil Andersson",
  mail: "bertil@vimra.example",
  userPrincipalName: "bertil@vimra.example",
};

let fakes: StartedFakes;
let a: Device;

beforeAll(async () => {
  fakes = await startTestFakes();
  a = await startDevice(fakes.fakes, "a");
}, 60_000);

afterAll(async () => {
  await a?.close();
  await fakes?.close();
});

/**
 * Holds back the answer to the device's first call of `command` until
 * `release`; `answered` settles once that answer has arrived. Every other
 * call goes through as it is.
 */
function holdFirstAnswer(device: Device, command: string) {
  const inner = device.host.transport("main");
  let arrived!: () => void;
  const answered = new Promise<void>((resolve) => (arrived = resolve));
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  let held = false;
  const transport: Transport = {
    label: inner.label,
    listen: inner.listen,
    emit: inner.emit,
    async invoke(cmd, args) {
      const result = inner.invoke(cmd, args);
      if (cmd !== command || held) return result;
      held = true;
      await result.catch(() => undefined);
      arrived();
      await released;
      return result;
    },
  };
  device.bridge.setTransport(transport);
  return { answered, release };
}

type Recorded = { host: string; method: string; path: string };

it("a sweep whose sign-in ends while it waits sends nothing more, into neither account's data", async () => {
  const first = fakes.fakes.state.user.id;
  const requests = fakes.fakes.state.requests as Recorded[];
  const captures = (oid: string) =>
    (fakes.fakes.state.backend as Map<string, { captures: unknown[] }>).get(oid)?.captures ?? [];

  // The first account's data here: a change waiting to go out.
  const mine = await a.tasks.createTask("inbox");
  await a.tasks.setTaskTitle(mine, "Annas uppgift");
  // The second account's data at the service: a change of another device
  // of theirs and a capture waiting to be fetched.
  const theirs = {
    entity_type: "task",
    entity_id: "b0000000-0000-4000-8000-000000000001",
    field: "title",
    value: "Bertils uppgift",
    occurred_at: "2026-01-01T00:00:00+00:00",
    device_id: "bertils-enhet",
    version: 1,
  };
  fakes.fakes.backendLog(SECOND.id).push(theirs);
  fakes.fakes.addCapture(
    { id: "fangst-b", task_id: "b0000000-0000-4000-8000-000000000002", title: "Bertils fångst" },
    SECOND.id,
  );

  // The sweep's push goes out and is answered, and the sweep waits for it.
  const push = holdFirstAnswer(a, "api_post");
  const sweep = a.orchestration.syncEngine.sweep(() => {});
  await push.answered;

  // Meanwhile the first account signs out and the second signs in.
  await a.bridge.invoke("sign_out");
  fakes.fakes.state.user = { ...SECOND };
  const status = await signInTurn(() => a.bridge.invoke<{ oid: string }>("sign_in"));
  expect(status.oid).toBe(SECOND.id);
  const before = requests.length;
  push.release();
  await sweep;

  // Nothing the sweep asked after the change reached a service.
  expect(requests.slice(before).filter((r) => r.host !== "login.microsoftonline.com")).toEqual([]);
  // The second account's data are as they were, and none of them came here.
  expect(fakes.fakes.backendLog(SECOND.id)).toEqual([theirs]);
  expect(captures(SECOND.id)).toHaveLength(1);
  expect(await a.rows("SELECT title FROM tasks WHERE title LIKE 'Bertil%'")).toEqual([]);
  // What went out before the change went to the first account's log.
  expect(fakes.fakes.backendLog(first).map((c) => (c as { value: unknown }).value)).toContain("Annas uppgift");
  // The sweep says why it stopped.
  const complaints = (await a.appLog.readLog()).filter((e: { message: string }) => e.message === "Synken klagade");
  expect(complaints.some((e: { data: unknown }) => String(e.data).includes(REFUSAL))).toBe(true);
});
