// Derived ids against an independent computation with node:crypto, and a few
// frozen vectors: an id once stored must come out the same in every release.

import { createHash } from "node:crypto";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  DERIVED_ID_KINDS,
  DERIVED_ID_NAMESPACE,
  derivedId,
  derivedIdKindOfColumn,
  notificationId,
  utcDateOf,
  uuidFromDigest,
} from "./derivedIds";

// Written out here, not imported: a changed namespace must fail these tests.
const NAMESPACE = "vimra.derived-id.v1";

function expectedId(kind: string, key: string): string {
  const digest = createHash("sha256").update(`${NAMESPACE}\n${kind}\n${key}`, "utf8").digest();
  digest[6] = (digest[6]! & 0x0f) | 0x80;
  digest[8] = (digest[8]! & 0x3f) | 0x80;
  return digest
    .subarray(0, 16)
    .toString("hex")
    .replace(/^(.{8})(.{4})(.{4})(.{4})(.{12})$/, "$1-$2-$3-$4-$5");
}

const PLANNER_TASK = "pbNTuvx4HUi0RuQ0CxeAb2QAFE0W";

describe("derivedId", () => {
  it("uses the frozen namespace", () => {
    expect(DERIVED_ID_NAMESPACE).toBe(NAMESPACE);
  });

  it.each([
    ["planner.task", PLANNER_TASK, "d44d60ba-2928-82be-920f-d77688eca827"],
    ["todo.externalId", "AAMkAGI2TAAA=", "172b761b-b72a-8172-8efa-dddec83d96ba"],
    ["planner.post", "1712345678901", "cf84fbc6-e1a3-8bb5-aa94-6c67a15d2c46"],
    ["avisering.planner.borttagen", `${PLANNER_TASK}\n2026-04-01`, "e3654407-5c5f-8e49-92ab-2e49f830d2e5"],
    ["planner.task", "", "c6103f1d-0cd9-82e7-a7c2-5655959e39a7"],
    ["planner.post", "Möte på fredag – ✓", "88d83487-6a59-865f-a81e-e2fe5bcd9769"],
  ])("%s of %j is %s", async (kind, key, id) => {
    expect(expectedId(kind, key)).toBe(id);
    expect(await derivedId(kind, key)).toBe(id);
  });

  it("agrees with the independent computation for any kind and key, as a version 8 UUID", async () => {
    await fc.assert(
      fc.asyncProperty(fc.constantFrom(...Object.values(DERIVED_ID_KINDS)), fc.string({ unit: "grapheme" }), async (kind, key) => {
        const id = await derivedId(kind, key);
        expect(id).toBe(expectedId(kind, key));
        expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      }),
      { numRuns: 200 },
    );
  });

  it("gives the same key under two kinds two ids", async () => {
    const ids = await Promise.all(Object.values(DERIVED_ID_KINDS).map((kind) => derivedId(kind, PLANNER_TASK)));
    expect(new Set(ids).size).toBe(ids.length);
  });

  it.each([
    [0x00, "00000000-0000-8000-8000-000000000000"],
    [0xff, "ffffffff-ffff-8fff-bfff-ffffffffffff"],
    [0x5a, "5a5a5a5a-5a5a-8a5a-9a5a-5a5a5a5a5a5a"],
  ])("uuidFromDigest of 32 bytes of %i sets the version and variant bits", (byte, id) => {
    expect(uuidFromDigest(new Uint8Array(32).fill(byte))).toBe(id);
    expect(uuidFromDigest(new Uint8Array(32).fill(byte).buffer)).toBe(id);
  });

  it("maps the identifying columns to their kinds", () => {
    expect(derivedIdKindOfColumn).toEqual({ planner_task_id: "planner.task", todo_external_id: "todo.externalId" });
  });
});

describe("notification ids", () => {
  it.each([
    ["an evening east of UTC, the same day", "2026-04-01T23:30:00+02:00", "2026-04-01"],
    ["just after midnight east of UTC, the day before", "2026-04-01T00:30:00+02:00", "2026-03-31"],
    ["the server's form", "2026-04-01T22:59:59.123+00:00", "2026-04-01"],
    ["our own form", "2026-04-01T08:00:00Z", "2026-04-01"],
    ["a text that is no time", "2026-04-01 på kvällen", "2026-04-01"],
    ["a short text", "igår", "igår"],
  ])("utcDateOf: %s", (_, time, date) => {
    expect(utcDateOf(time)).toBe(date);
  });

  it("put the UTC date of the event into the key", async () => {
    const kind = DERIVED_ID_KINDS.aviseringBorttagen;
    const morning = await notificationId(kind, PLANNER_TASK, "2026-04-01T06:00:00Z");
    const evening = await notificationId(kind, PLANNER_TASK, "2026-04-01T23:59:59+00:00");
    const nextDay = await notificationId(kind, PLANNER_TASK, "2026-04-02T00:00:00Z");
    expect(morning).toBe("e3654407-5c5f-8e49-92ab-2e49f830d2e5");
    expect(evening).toBe(morning);
    expect(nextDay).not.toBe(morning);
    expect(nextDay).toBe(expectedId(kind, `${PLANNER_TASK}\n2026-04-02`));
  });
});
