// When two of the main window's selections are the same.

import { describe, expect, it } from "vitest";
import { sameSelection, type Selection } from "./selection";

describe("sameSelection", () => {
  const cases: [Selection, Selection, boolean][] = [
    [{ kind: "view", view: "today" }, { kind: "view", view: "today" }, true],
    [{ kind: "view", view: "today" }, { kind: "view", view: "inbox" }, false],
    [{ kind: "project", id: "p1" }, { kind: "project", id: "p1" }, true],
    [{ kind: "project", id: "p1" }, { kind: "project", id: "p2" }, false],
    [{ kind: "project", id: "x" }, { kind: "tag", id: "x" }, false],
    [{ kind: "settings" }, { kind: "settings" }, true],
    [{ kind: "settings" }, { kind: "log" }, false],
    [{ kind: "filters" }, { kind: "view", view: "today" }, false],
  ];
  it.each(cases)("%j and %j: %s", (a, b, same) => {
    expect(sameSelection(a, b)).toBe(same);
    expect(sameSelection(b, a)).toBe(same);
  });
});
