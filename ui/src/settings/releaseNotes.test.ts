// Which release notes are news to the user, decided by places in the list.

import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { findRelease, RELEASE_NOTES, releaseSections, releasesBetween } from "./releaseNotes";

describe("releasesBetween", () => {
  type Case = [what: string, seen: string | null, running: string, expected: string[]];
  it.each<Case>([
    ["three versions since the last run", "1.3.0", "2.0.0", ["2.0.0", "1.5.0", "1.4.0"]],
    ["the one just before", "1.5.0", "2.0.0", ["2.0.0"]],
    ["the same version", "2.0.0", "2.0.0", []],
    ["a seen version listed as newer", "2.0.0", "1.5.0", []],
    ["a seen version not in the list", "0.9.0", "2.0.0", ["2.0.0"]],
    ["a seen version not in the list, an older build running", "0.9.0", "1.2.0", ["1.2.0"]],
    ["a running version not in the list", "1.0.0", "2.1.0", []],
    ["nothing seen yet", null, "2.0.0", []],
    ["from the first to an older build", "1.0.0", "1.2.0", ["1.2.0", "1.1.0"]],
    ["the whole history but the first", "1.0.0", "2.0.0", ["2.0.0", "1.5.0", "1.4.0", "1.3.0", "1.2.0", "1.1.0"]],
    ["versions read as numbers would differ", "1.10.0", "2.0.0", ["2.0.0"]],
  ])("%s", (_what, seen, running, expected) => {
    expect(releasesBetween(seen, running).map((note) => note.version)).toEqual(expected);
  });
});

describe("the list", () => {
  it("runs newest first from the configured version, each date a real day no later than the one above", () => {
    expect(RELEASE_NOTES.map((n) => n.version)).toEqual(["2.0.0", "1.5.0", "1.4.0", "1.3.0", "1.2.0", "1.1.0", "1.0.0"]);
    for (let i = 0; i < RELEASE_NOTES.length; i += 1) {
      const { datum } = RELEASE_NOTES[i]!;
      expect(new Date(`${datum}T00:00:00Z`).toISOString().slice(0, 10)).toBe(datum);
      if (i > 0) expect(datum <= RELEASE_NOTES[i - 1]!.datum).toBe(true);
    }
  });

  it.each([
    ["2.0.0", ["Nytt", "Rättat", "Under ytan"]],
    ["1.5.0", ["Nytt"]],
    ["1.2.0", ["Nytt", "Rättat"]],
    ["1.1.0", ["Nytt", "Rättat", "Under ytan"]],
  ])("entry %s shows the sections %j", (version, sections) => {
    expect(releaseSections(findRelease(version)!).map((s) => s.rubrik)).toEqual(sections);
  });

  it("begins with the version the build gives the program, the package and its changelog", () => {
    const root = new URL("../../../", import.meta.url);
    const project = /^project\(vimra VERSION (\d+\.\d+\.\d+)/m.exec(readFileSync(new URL("CMakeLists.txt", root), "utf8"));
    expect(RELEASE_NOTES[0]!.version).toBe(project?.[1]);
  });

  it("finds versions only as whole texts", () => {
    expect(findRelease("2.0")).toBeNull();
    expect(findRelease(" 2.0.0")).toBeNull();
    expect(findRelease("2.0.0")?.datum).toBe("2026-08-16");
  });
});
