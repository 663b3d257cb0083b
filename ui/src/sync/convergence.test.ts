// Several devices against one fake backend service, driven by the seeded
// driver (testing/driver.ts): random interleavings of edits, syncs of every
// kind and clock settings, after which every device must hold the same rows,
// every queue must be empty and every field must equal the winner of the
// service's log. A fixed handful of seeds here; the soak in
// ui/bench/syncSoak.measure.ts runs hundreds.

import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { runSeed, startWorld, type World } from "./testing/driver";

vi.setConfig({ testTimeout: 120_000 });

// A seed plays the same steps every time; when requests answer varies. Before
// the push marked its batch as it read it, seeds 11 and 46 each caught a
// creation sent while its row was deleted for good. Seeds 88 and 164 delete
// a flagged mail's task for good on one device while another still edits it,
// and bring the mail in again; in 160 the last round of pulls merges two tags
// of one name, which goes out at the following sync.
const SEEDS = [1, 2, 3, 11, 46, 88, 100, 160, 164];

let world: World;

beforeAll(async () => {
  world = await startWorld();
}, 120_000);

afterAll(async () => {
  await world?.close();
});

it.each(SEEDS)("seed %i: the devices end equal, with empty queues and the log's winners", async (seed) => {
  const result = await runSeed(world, seed);
  expect(result.problems, result.trace.join("\n")).toEqual([]);
});
