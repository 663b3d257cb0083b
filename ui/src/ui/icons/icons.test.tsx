// @vitest-environment happy-dom
// The icon table, the icon's accessibility, and the logo's geometry.

import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Icon } from "./Icon";
import { iconPaths } from "./iconPaths";
import { Logo } from "./Logo";
import { logoArc, logoPoint } from "./logo";

const NAMES = [
  "note", "comment", "checklist", "attachment", "source", "flag", "plus", "close", "check", "chevronRight",
  "chevronLeft", "chevronDown", "image", "inbox", "star", "calendar", "layers", "box", "archive", "logbook",
  "restore", "import", "filter", "tag", "pen", "grid", "pin", "repeat", "user", "planner", "outlook", "teams",
  "signout", "power", "log", "about", "bell", "copy", "settings", "sync", "trash", "trashOpen",
];

describe("the icon table", () => {
  it("holds the 42 icons in their order, each one to five paths on the 24 grid", () => {
    expect(Object.keys(iconPaths)).toEqual(NAMES);
    for (const [name, paths] of Object.entries(iconPaths)) {
      expect(paths.length, name).toBeGreaterThanOrEqual(1);
      expect(paths.length, name).toBeLessThanOrEqual(5);
      for (const d of paths) {
        expect(d, name).toMatch(/^M[\d.\- ,]+[A-Za-z]/);
        for (const n of d.match(/-?\d*\.?\d+/g)!.map(Number)) expect(Math.abs(n), `${name}: ${d}`).toBeLessThanOrEqual(24);
      }
    }
    expect(iconPaths.check).toEqual(["M20 6L9 17l-5-5"]);
    expect(iconPaths.plus).toEqual(["M12 5v14", "M5 12h14"]);
  });
});

describe("Icon", () => {
  it("with a tip is an image named by the tip, which is also its tooltip", () => {
    const { container, getByRole } = render(<Icon name="flag" tip="Deadline" />);
    expect(getByRole("img", { name: "Deadline" })).toBe(container.firstChild);
    expect((container.firstChild as Element).getAttribute("data-tip")).toBe("Deadline");
  });

  it("without a tip is silent: hidden from assistive technology, no tooltip", () => {
    const { container } = render(<Icon name="repeat" />);
    const svg = container.firstChild as Element;
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.hasAttribute("data-tip")).toBe(false);
    expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
    expect([...svg.querySelectorAll("path")].map((p) => p.getAttribute("d"))).toEqual([...iconPaths.repeat]);
  });
});

describe("the logo", () => {
  it.each([
    [240, ["172.0", "110.5"]],
    [297, ["332.3", "106.3"]],
    [130, ["148.0", "384.7"]],
    [352, ["422.4", "232.6"]],
    [0, ["424.0", "256.0"]],
  ])("logoPoint(%i°)", (angle, point) => {
    expect(logoPoint(angle)).toEqual(point);
  });

  it.each([
    [240, 297, true, "M172.0 110.5 A168 168 0 0 1 332.3 106.3"],
    [130, 352, false, "M148.0 384.7 A168 168 0 0 0 422.4 232.6"],
    // The long way round sets the large-arc flag.
    [130, 352, true, "M148.0 384.7 A168 168 0 1 1 422.4 232.6"],
    [297, 240, true, "M332.3 106.3 A168 168 0 1 1 172.0 110.5"],
  ])("logoArc(%i°, %i°, clockwise %s)", (start, end, clockwise, path) => {
    expect(logoArc(start, end, clockwise)).toBe(path);
  });

  it("is 64 by 64 by default and silent", () => {
    const { container } = render(<Logo />);
    const svg = container.firstChild as Element;
    expect([svg.getAttribute("width"), svg.getAttribute("height"), svg.getAttribute("viewBox")]).toEqual(["64", "64", "78 63 386 386"]);
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(render(<Logo storlek={40} />).container.firstElementChild!.getAttribute("width")).toBe("40");
  });
});
