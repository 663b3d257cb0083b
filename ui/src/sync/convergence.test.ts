// Several devices against one fake backend service, driven by the seeded
// driver (testing/driver.ts): random interleavings of edits, syncs of every
// kind and clock settings, after which every device must hold the same rows,
// every queue must be empty and every field must equal the winner of the
// service's log. A fixed handful of seeds here; the soak in
// ui/bench/syncSoak.measure.ts runs hundreds.

import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { runScenario, runSeed, startWorld, type World } from "./testing/driver";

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

// A mail's task deleted for good on "a" and brought in again, while "c",
// whose clock runs 75 s ahead and which has not heard of the purge, changes
// it or hangs a child on it: the change is stamped after the new creation and
// must end on every device, whichever arrives first where.
const HELD = ["a:mail", "a:sync", "b:sync", "c:sync", "a:purge", "a:push"];
const SCENARIOS: [string, string[]][] = [
  ["a rename reaches b while the task is gone", [...HELD, "c:rename", "c:push", "b:pull", "a:mail", "a:sync"]],
  ["a rename sent before c hears of the purge, pulled back after the new creation", [...HELD, "c:rename", "a:mail", "a:sync", "c:sync"]],
  ["a comment reaches b while the task is gone", [...HELD, "c:comment", "c:push", "b:pull", "a:mail", "a:sync"]],
  ["a checklist item taken by the purge on c itself", [...HELD, "c:item", "c:sync", "a:mail", "a:sync", "b:sync"]],
  ["a comment and a rename still queued on c when the purge arrives", [...HELD, "c:rename", "c:comment", "c:pull", "a:mail", "a:sync"]],
  ["the new row made where the rename was held", [...HELD.slice(0, -1), "c:rename", "c:push", "a:sync", "a:mail", "a:sync"]],
  ["the new row made on b, which held the comment", [...HELD, "c:comment", "c:push", "b:pull", "b:mail", "b:sync"]],
];

it.each(SCENARIOS)("%s: the devices end equal", async (name, steps) => {
  const result = await runScenario(world, name, steps);
  expect(result.problems, result.trace.join("\n")).toEqual([]);
});

