// Benchmark: how long reading a title's date phrase takes; the entry field
// reads it on every keystroke. Prints the median per title over a large
// generated set of titles, some with a phrase and most without.
// Run with: cd ui && npm run bench

import { it } from "vitest";
import { parseDatePhrase } from "../src/store/datePhrases";
import { parseRepeatPhrase } from "../src/store/repeatRules";

const WORDS = [
  "Ring", "Anna", "om", "möte", "med", "teamet", "den", "på", "rapport", "till", "chefen",
  "köp", "mjölk", "och", "bröd", "3", "tredje", "mars", "nästa", "fre", "inför", "kvartalet",
  "🙂", "Läs", "igenom", "avtalet", "innan", "lunch", "Tor", "tisdagsmöte", "månadsmöte", "12",
];
const PHRASES = ["imorgon", "nästa fredag", "om 3 veckor", "den tredje mars", "idag", "13 augusti 2027", "någon gång"];

/** A small seeded generator, so every run times the same titles. */
function random(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function titles(count: number): string[] {
  const next = random(2026);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)]!;
  return Array.from({ length: count }, () => {
    const words = Array.from({ length: 2 + Math.floor(next() * 10) }, () => pick(WORDS));
    if (next() < 0.3) words.splice(Math.floor(next() * words.length), 0, pick(PHRASES));
    return words.join(" ");
  });
}

it("date phrases per title", () => {
  const set = titles(20_000);
  for (const title of set.slice(0, 500)) parseDatePhrase(title, "2026-08-13");
  const times = set.map((title) => {
    const start = performance.now();
    parseDatePhrase(title, "2026-08-13");
    return performance.now() - start;
  });
  times.sort((a, b) => a - b);
  const median = times[times.length >> 1]!;
  const p99 = times[Math.floor(times.length * 0.99)]!;
  console.log(
    `[mätning] datumfraser: median ${(median * 1000).toFixed(1)} µs, 99:e percentilen ${(p99 * 1000).toFixed(1)} µs per titel över ${set.length} titlar`,
  );

});

// A pasted title of 150,000 characters, full of repeat phrases with an end
// date that the user keeps as written: every one of them is read and passed
// over, so the whole text is scanned. Times the repeat phrase and the date
// phrase of the title together, as the entry field reads both.
it("a title of 150,000 characters", { timeout: 600_000 }, () => {
  const LENGTH = 150_000;
  const titles: [string, string, string[]][] = [
    ["upprepningar med slutdatum, behållna som skrivna", "varje dag till fredag ", ["varje dag till fredag"]],
    ["upprepningar med \"till\" utan datum, behållna", "varje dag till kl 9 ", ["varje dag"]],
    ["ord utan fras", "Ring Anna om möte med teamet ", []],
  ];
  for (const [label, piece, keep] of titles) {
    const title = piece.repeat(Math.ceil(LENGTH / piece.length)).slice(0, LENGTH);
    const times: number[] = [];
    for (let run = 0; run < 5; run++) {
      const start = performance.now();
      parseRepeatPhrase(title, "2026-12-16", keep);
      parseDatePhrase(title, "2026-12-16", keep);
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    console.log(`[mätning] titel på ${title.length} tecken, ${label}: median ${times[2]!.toFixed(1)} ms`);
  }
});
