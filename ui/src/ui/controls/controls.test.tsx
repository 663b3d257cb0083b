// @vitest-environment happy-dom
// The small shared controls and routines: drop positions, the
// progress circle, the checkbox, the palette, the source chip, the switch and
// the segmented control.

import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Checkbox } from "./Checkbox";
import { dropIndex, neighboursAt, sameDropTarget, type DropTarget } from "./drop";
import { ColorPicker, validColor } from "./palette";
import { ProgressCircle, progressArcPath } from "./ProgressCircle";
import { SegmentedControl } from "./SegmentedControl";
import { SourceChip } from "./SourceChip";
import { isOpenableAddress, sourceChipText, sourceChipTip, sourceIcon, sourceName } from "./sources";
import { Switch } from "./Switch";

afterEach(() => {
  cleanup();
});

describe("drop positions", () => {
  const rows = ["a", "b", "c"].map((id) => ({ id }));

  it.each([
    ["top of the list", 0, "x", { above: null, below: "a" }],
    ["between two rows", 2, "x", { above: "b", below: "c" }],
    ["end of the list", 3, "x", { above: "c", below: null }],
    ["just above itself", 1, "b", null],
    ["just below itself", 2, "b", null],
    ["two further down", 3, "b", { above: "c", below: null }],
  ])("neighboursAt, %s", (_, index, moved, expected) => {
    expect(neighboursAt(rows, index, moved)).toEqual(expected);
  });

  it("neighboursAt on an empty list gives neither neighbour", () => {
    expect(neighboursAt([], 0, "x")).toEqual({ above: null, below: null });
  });

  it.each([
    [109, 4],
    [119, 4],
    [120, 5],
    [139, 5],
  ])("dropIndex: pointer at y %i over a row from 100 to 140 with index 4 → %i", (clientY, index) => {
    const row = document.createElement("div");
    row.getBoundingClientRect = () => ({ top: 100, height: 40, bottom: 140, left: 0, right: 10, width: 10, x: 0, y: 100, toJSON() {} });
    expect(dropIndex({ clientY, currentTarget: row }, 4)).toBe(index);
  });

  it.each<[DropTarget | null, DropTarget | null, boolean]>([
    [{ kind: "task", groupKey: "g", index: 2 }, { kind: "task", groupKey: "g", index: 2 }, true],
    [{ kind: "task", groupKey: "g", index: 2 }, { kind: "task", groupKey: "g", index: 3 }, false],
    [{ kind: "project", areaId: null, index: 0 }, { kind: "project", areaId: null, index: 0 }, true],
    [{ kind: "view", view: "trash" }, null, false],
    [null, null, true],
  ])("sameDropTarget(%j, %j) = %s", (a, b, same) => {
    expect(sameDropTarget(a, b)).toBe(same);
  });
});

describe("ProgressCircle", () => {
  it.each([
    [0, 0, "the ring only", []],
    [0, 4, "the ring only", []],
    [3, 3, "a full disc", ["circle"]],
    [5, 3, "a full disc", ["circle"]],
    [1, 4, "a slice", ["path"]],
  ])("%i of %i shows %s over the ring", (done, total, _, marks) => {
    const { container } = render(<ProgressCircle done={done} total={total} />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("aria-label")).toBe(`${done} av ${total} klara`);
    expect(svg.getAttribute("data-tip")).toBe(`${done} av ${total} klara`);
    expect(svg.querySelectorAll(".ring")).toHaveLength(1);
    expect([...svg.querySelectorAll(".fill")].map((e) => e.tagName.toLowerCase())).toEqual(marks);
  });

  it.each([
    [0.25, "M10 10 L10 2 A8 8 0 0 1 18 10 Z"],
    [0.5, "M10 10 L10 2 A8 8 0 0 1 10 18 Z"],
    [0.75, "M10 10 L10 2 A8 8 0 1 1 2 10 Z"],
  ])("progressArcPath(%f)", (fraction, path) => {
    expect(progressArcPath(fraction)).toBe(path);
  });
});

describe("Checkbox", () => {
  it("toggles without the click or a double-click reaching the row, and stays out of the Tab order", () => {
    const onToggle = vi.fn();
    const onRow = vi.fn();
    render(
      <div onClick={onRow} onDoubleClick={onRow}>
        <Checkbox checked={false} onToggle={onToggle} label="Klar" />
      </div>,
    );
    const box = screen.getByRole("checkbox", { name: "Klar" });
    fireEvent.click(box);
    fireEvent.doubleClick(box);
    expect(onToggle).toHaveBeenCalledOnce();
    expect(onRow).not.toHaveBeenCalled();
    expect(box.getAttribute("aria-checked")).toBe("false");
    expect(box.tabIndex).toBe(-1);
    expect(box.querySelector("path")).toBeNull();
  });

  it("ticked, shows the tick; the checklist variant is the small box", () => {
    render(<Checkbox checked variant="item" onToggle={() => {}} label="Punkt" />);
    const box = screen.getByRole("checkbox", { name: "Punkt" });
    expect(box.getAttribute("aria-checked")).toBe("true");
    expect(box.className).toBe("checkbox checkbox-item checked");
    expect(box.querySelector("path")?.getAttribute("d")).toBe("M3.6 8.4 L6.4 11.3 L12.5 4.9");
  });
});

describe("the palette", () => {
  it.each([
    ["blå", "blå"],
    ["blue", "grå"],
    ["", "grå"],
    [null, "grå"],
    [undefined, "grå"],
  ])("validColor(%j) = %s", (name, color) => {
    expect(validColor(name)).toBe(color);
  });

  it("offers the twelve colours in order, marks the current one and stores nothing itself", () => {
    const onValj = vi.fn();
    const { rerender } = render(<ColorPicker vald="lila" onValj={onValj} />);
    const swatches = screen.getAllByRole("button");
    expect(swatches.map((s) => s.getAttribute("aria-label"))).toEqual([
      "grå", "röd", "orange", "gul", "lime", "grön", "turkos", "blå", "indigo", "lila", "rosa", "brun",
    ]);
    const current = () => swatches.filter((s) => s.getAttribute("aria-current") === "true").map((s) => s.getAttribute("aria-label"));
    expect(current()).toEqual(["lila"]);
    fireEvent.click(screen.getByRole("button", { name: "rosa" }));
    expect(onValj).toHaveBeenCalledWith("rosa");
    expect(current()).toEqual(["lila"]);
    rerender(<ColorPicker vald="turkost" onValj={onValj} />);
    expect(current()).toEqual(["grå"]);
  });
});

describe("the source chip", () => {
  it.each([
    ["planner", null, "https://tasks.office.com/x", "Planner", "Öppna i Planner", true],
    ["teams", "Chatt med Anna", "https://teams.microsoft.com/l/x", "Chatt med Anna", "Öppna i Teams", true],
    ["outlook", "Re: budget", null, "Re: budget", "Outlook: \u2068Re: budget\u2069", false],
    ["outlook", null, null, "Outlook", "Outlook", false],
    ["todoist", "Import", "mailto:anna@example.se", "Import", "Öppna i källan", true],
    [null, null, null, "Okänd källa", "Okänd källa", false],
    // Addresses that the chip will not open: it is then a plain chip.
    ["planner", null, "javascript:alert(1)", "Planner", "Planner", false],
    ["planner", null, "file:///etc/passwd", "Planner", "Planner", false],
    ["planner", null, "inte en adress", "Planner", "Planner", false],
    [null, "Ring", "tel:+46701234567", "Ring", "Öppna i källan", true],
  ])("%s, %j, %j → %j with tip %j (button %s)", (sourceType, sourceLabel, sourceUrl, text, tip, button) => {
    const fields = { sourceType, sourceLabel, sourceUrl };
    expect(sourceChipText(fields)).toBe(text);
    expect(sourceChipTip(fields)).toBe(tip);
    const onOpen = vi.fn();
    const { container } = render(<SourceChip {...fields} onOpen={onOpen} />);
    const chip = container.firstElementChild!;
    expect(chip.textContent).toBe(text);
    expect(chip.getAttribute("data-tip")).toBe(tip);
    expect(chip.tagName).toBe(button ? "BUTTON" : "SPAN");
    fireEvent.click(chip);
    expect(onOpen.mock.calls).toEqual(button ? [[sourceUrl]] : []);
  });

  it("names and icons of the source kinds, with their fallbacks", () => {
    expect(["planner", "outlook", "teams", "todoist", null, "toString"].map((k) => [sourceIcon(k), sourceName(k)])).toEqual([
      ["planner", "Planner"],
      ["outlook", "Outlook"],
      ["teams", "Teams"],
      ["source", null],
      ["source", null],
      ["source", null],
    ]);
  });

  it.each([
    ["https://example.se/a?b=c", true],
    ["HTTP://EXAMPLE.SE", true],
    ["mailto:a@b.se", true],
    ["tel:112", true],
    ["ftp://example.se", false],
    ["data:text/html,<script>", false],
    [" javascript:alert(1)", false],
    ["", false],
  ])("isOpenableAddress(%j) = %s", (address, ok) => {
    expect(isOpenableAddress(address)).toBe(ok);
  });
});

describe("Switch and SegmentedControl", () => {
  it("the switch reports the opposite of its state and keeps none of its own", () => {
    const onÄndra = vi.fn();
    const { rerender } = render(<Switch på={false} onÄndra={onÄndra} namn="Kör vid uppstart" />);
    const control = screen.getByRole("switch", { name: "Kör vid uppstart" });
    fireEvent.click(control);
    expect(onÄndra).toHaveBeenCalledWith(true);
    expect(control.getAttribute("aria-checked")).toBe("false");
    rerender(<Switch på onÄndra={onÄndra} namn="Kör vid uppstart" inaktiv />);
    expect(control.getAttribute("aria-checked")).toBe("true");
    expect((control as HTMLButtonElement).disabled).toBe(true);
  });

  function Choice() {
    const [value, setValue] = useState<"light" | "dark" | "system">("dark");
    return (
      <SegmentedControl
        namn="Färgläge"
        val={[
          { value: "light", label: "Ljust" },
          { value: "dark", label: "Mörkt" },
          { value: "system", label: "Följ datorn" },
        ]}
        värde={value}
        onVälj={setValue}
      />
    );
  }

  it("is a radio group: one checked, Tab reaches the checked one, arrows move the choice", async () => {
    const user = userEvent.setup();
    render(<Choice />);
    expect(screen.getByRole("radiogroup", { name: "Färgläge" })).toBeTruthy();
    const checked = () => screen.getAllByRole("radio").filter((r) => r.getAttribute("aria-checked") === "true").map((r) => r.textContent);
    expect(checked()).toEqual(["Mörkt"]);
    await user.tab();
    expect(document.activeElement?.textContent).toBe("Mörkt");
    await user.keyboard("{ArrowRight}");
    expect(checked()).toEqual(["Följ datorn"]);
    expect(document.activeElement?.textContent).toBe("Följ datorn");
    await user.keyboard("{ArrowRight}");
    expect(checked()).toEqual(["Ljust"]);
    await user.keyboard("{End}");
    expect(checked()).toEqual(["Följ datorn"]);
    await user.click(screen.getByText("Mörkt"));
    expect(checked()).toEqual(["Mörkt"]);
  });
});
