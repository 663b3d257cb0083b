/// <reference types="node" />
// Soak of the sync: the seeded driver of the convergence test
// (src/sync/testing/driver.ts) on three devices against one fake backend
// service, for many seeds. Each seed is a run of random edits, syncs of every
// kind (also two devices at once, and edits while a sync runs) and clock
// settings (equal, standing still so that devices tie, skewed per device),
// after which every device must hold the same rows, every queue must be
// empty and every field must equal the winner of the service's log.
//
// Prints every seed that did not converge with its problems and its steps,
// and at the end the number of seeds run and converged.
//
//   cd ui && VIMRA_BRIDGE_HOST=… VIMRA_SOAK_SEEDS=300 VIMRA_SOAK_FIRST=1 VIMRA_SOAK_STEPS=60 \
//     npx vitest run --config vitest.bench.config.ts bench/syncSoak.measure.ts

import { loadavg } from "node:os";
import { afterAll, beforeAll, expect, it } from "vitest";
import { runSeed, startWorld, type World } from "../src/sync/testing/driver";

const SEEDS = Number(process.env.VIMRA_SOAK_SEEDS ?? 300);
const FIRST = Number(process.env.VIMRA_SOAK_FIRST ?? 1);
const STEPS = Number(process.env.VIMRA_SOAK_STEPS ?? 60);

let world: World;

beforeAll(async () => {
  world = await startWorld();
}, 120_000);

afterAll(async () => {
  await world?.close();
});

it(`soak: ${SEEDS} seeds from ${FIRST}, ${STEPS} steps each`, async () => {
  const failed: number[] = [];
  const started = performance.now();
  const load = loadavg()[0]!.toFixed(1);
  for (let seed = FIRST; seed < FIRST + SEEDS; seed += 1) {
    const result = await runSeed(world, seed, STEPS);
    if (result.problems.length > 0) {
      failed.push(seed);
      console.log(`frö ${seed}: ${result.problems.length} fel\n  ${result.problems.join("\n  ")}\n${result.trace.join("\n")}\n`);
    }
  }
  const minutes = ((performance.now() - started) / 60_000).toFixed(1);
  console.log(
    `${SEEDS} frön (${FIRST}–${FIRST + SEEDS - 1}, ${STEPS} steg), ${SEEDS - failed.length} konvergerade` +
      `${failed.length > 0 ? `; inte: ${failed.join(", ")}` : ""}. ${minutes} min, belastning ${load} vid start, ` +
      `${loadavg()[0]!.toFixed(1)} vid slut.`,
  );
  expect(failed).toEqual([]);
}, 24 * 3_600_000);
