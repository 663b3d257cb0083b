// Where drop-down menus and context menus stand, as tables: window 800 × 600.

import { describe, expect, it } from "vitest";
import { placeContextMenu, placePopover } from "./placement";

const WINDOW = { width: 800, height: 600 };

describe("placePopover", () => {
  it.each([
    // trigger top/bottom, content height → upwards, max height
    ["short menu under a trigger high up", 100, 124, 150, false, 320],
    ["long menu under a trigger high up: down, held to 320", 100, 124, 900, false, 320],
    ["near the bottom with more room above: up", 500, 524, 200, true, 320],
    ["long menu near the bottom, more room above: up, held to 320", 450, 474, 400, true, 320],
    ["up, held to the room above", 300, 324, 400, true, 292],
    ["does not fit below, less room above: down, held to the room below", 250, 274, 400, false, 318],
    ["fits below although more room above: down", 400, 424, 150, false, 168],
    ["does not fit either way, more room below: down, scrolls", 200, 224, 500, false, 320],
    ["equal room both ways: down", 292, 308, 400, false, 284],
  ])("%s", (_, top, bottom, content, upwards, maxHeight) => {
    expect(placePopover({ top, bottom }, content, WINDOW.height)).toEqual({ upwards, maxHeight });
  });

  it.each([
    // trigger top/bottom, content height → upwards; never a height limit
    ["fits below: down", 100, 124, 400, false],
    ["near the bottom, fits above: up", 500, 524, 400, true],
    ["fits neither way, more room above: down, where the page scrolls", 350, 374, 500, false],
    ["fits both ways: down", 250, 274, 200, false],
  ])("without a height limit: %s", (_, top, bottom, content, upwards) => {
    expect(placePopover({ top, bottom }, content, WINDOW.height, false)).toEqual({ upwards, maxHeight: null });
  });
});

describe("placeContextMenu", () => {
  it.each([
    ["room right and below", { x: 100, y: 100 }, { width: 200, height: 150 }, { left: 100, top: 100, maxHeight: 492 }],
    ["near the right edge: opens to the left", { x: 700, y: 100 }, { width: 200, height: 150 }, { left: 500, top: 100, maxHeight: 492 }],
    ["exactly 8 px left on the right: stays", { x: 592, y: 100 }, { width: 200, height: 150 }, { left: 592, top: 100, maxHeight: 492 }],
    ["wider than the room either side: 8 px from the left edge", { x: 150, y: 100 }, { width: 700, height: 100 }, { left: 8, top: 100, maxHeight: 492 }],
    ["near the bottom: above the point", { x: 100, y: 500 }, { width: 200, height: 150 }, { left: 100, top: 350, maxHeight: 242 }],
    ["fits neither below nor above: against the bottom", { x: 100, y: 300 }, { width: 200, height: 400 }, { left: 100, top: 192, maxHeight: 400 }],
    ["taller than the window: at the top, scrolls", { x: 100, y: 300 }, { width: 200, height: 700 }, { left: 100, top: 8, maxHeight: 584 }],
    ["fractional sizes round up", { x: 100, y: 440 }, { width: 199.2, height: 152.1 }, { left: 100, top: 287, maxHeight: 305 }],
  ])("%s", (_, point, menu, place) => {
    expect(placeContextMenu(point, menu, WINDOW)).toEqual(place);
  });

  it("keeps the menu 8 px off the bottom and right edges for any pointer 8 px inside", () => {
    for (let x = 8; x <= 792; x += 16) {
      for (let y = 8; y <= 592; y += 16) {
        for (const menu of [{ width: 240, height: 300 }, { width: 320, height: 900 }]) {
          const place = placeContextMenu({ x, y }, menu, WINDOW);
          const shown = Math.min(menu.height, place.maxHeight);
          expect(place.top + shown, `${x},${y}`).toBeLessThanOrEqual(592);
          expect(place.left + menu.width, `${x},${y}`).toBeLessThanOrEqual(792);
          expect(place.left, `${x},${y}`).toBeGreaterThanOrEqual(0);
        }
      }
    }
  });
});
