// Where a tooltip stands beside its target, as a table: window 800 × 600,
// tooltip 100 × 24.

import { describe, expect, it } from "vitest";
import { placeTooltip } from "./placeTooltip";

const TIP = { width: 100, height: 24 };
const WINDOW = { width: 800, height: 600 };

describe("placeTooltip", () => {
  it.each([
    ["room above: above, centred, caret in the middle", { top: 200, left: 300, width: 40, height: 28 }, { top: 169, left: 270, caret: 50, below: false }],
    ["at the top edge: below, caret up", { top: 10, left: 300, width: 40, height: 28 }, { top: 45, left: 270, caret: 50, below: true }],
    ["exactly room above (top 6)", { top: 37, left: 300, width: 40, height: 28 }, { top: 6, left: 270, caret: 50, below: false }],
    ["near the right edge: ends 6 px from it, caret towards the target", { top: 200, left: 760, width: 30, height: 28 }, { top: 169, left: 694, caret: 81, below: false }],
    ["at the very right: caret held 11 px from the end", { top: 200, left: 790, width: 10, height: 28 }, { top: 169, left: 694, caret: 89, below: false }],
    ["near the left edge: starts 6 px from it, caret held 11 px in", { top: 200, left: 0, width: 10, height: 28 }, { top: 169, left: 6, caret: 11, below: false }],
    ["tall target at the top of a short window: held inside", { top: 2, left: 300, width: 40, height: 590 }, { top: 570, left: 270, caret: 50, below: true }],
  ])("%s", (_, target, place) => {
    expect(placeTooltip(target, TIP, WINDOW)).toEqual(place);
  });
});
