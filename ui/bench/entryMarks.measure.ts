// Benchmark: one keystroke in the title field, from the key's change to the
// field's new marks: the title parsed again and its marks and "×" widgets
// built, for a 200-character title with five phrases (a tag, a project
// section, a repeat, a date, and a second tag). The DOM update is not in it.
// Run with: cd ui && npm run bench

import { it } from "vitest";
import { EditorState } from "@codemirror/state";
import { computeMarks, entryMarks, mentionStartTracker, oneLine, type MarkConfig } from "../src/editor/entry/entryField";
import type { ProjectWithSections } from "../src/editor/entry/parseEntry";

const PROJECTS: ProjectWithSections[] = [
  { id: "P1", namn: "Jobb", emoji: null, sektioner: [{ id: "H1", namn: "Planering" }, { id: "H2", namn: "Möten" }] },
  { id: "P2", namn: "Hem och trädgård", emoji: null, sektioner: [] },
];

const TITLE =
  "Förbered kvartalsrapporten med siffrorna från förra året och skicka den till ledningsgruppen " +
  "#jobb @Jobb/Planering varje vecka nästa fredag och boka rummet för genomgången #viktigt samt läs igenom";

it("marks after a keystroke in a 200-character title", () => {
  const title = TITLE.padEnd(200, " x").slice(0, 200);
  const config: MarkConfig = {
    highlight: true,
    todayIso: "2026-12-14",
    avvisade: [],
    bekräftat: { taggar: ["jobb", "viktigt"], projekt: [{ ...PROJECTS[0]!, sektioner: [PROJECTS[0]!.sektioner[0]!] }] },
    upprepningar: true,
  };
  // Five marks, each with its "×": ten decorations.
  if (computeMarks(title, config, () => {}).size !== 10) throw new Error("the title should hold five phrases");
  const state = EditorState.create({
    doc: title,
    extensions: [
      oneLine,
      mentionStartTracker,
      entryMarks(config, () => {}),
    ],
  });
  let current = state;
  const times: number[] = [];
  for (let i = 0; i < 2_000; i++) {
    const at = current.doc.length;
    const start = performance.now();
    const next = i % 2 === 0 ? current.update({ changes: { from: at, insert: "a" } }).state : current.update({ changes: { from: at - 1, to: at } }).state;
    times.push(performance.now() - start);
    current = next;
  }
  const measured = times.slice(200).sort((a, b) => a - b);
  const median = measured[measured.length >> 1]!;
  const p99 = measured[Math.floor(measured.length * 0.99)]!;
  console.log(
    `[mätning] titelfältets markeringar: median ${(median * 1000).toFixed(0)} µs, 99:e percentilen ${(p99 * 1000).toFixed(0)} µs per tangenttryckning (200 tecken, fem fraser)`,
  );
});
