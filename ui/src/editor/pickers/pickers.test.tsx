// @vitest-environment happy-dom
// The when menu and the repeat form as a person uses them, with today fixed
// at Monday 14 December 2026.

import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RepeatRule } from "../../store/repeatRules";
import { DateMenuItem } from "./DateMenuItem";
import { repeatPresets } from "./repeatForm";
import { whenLabel } from "./whenLabel";
import { WhenPicker } from "./WhenPicker";

const TODAY = "2026-12-14";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 11, 14, 9, 30));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function menu(props: Partial<Parameters<typeof WhenPicker>[0]> = {}) {
  const onPick = vi.fn();
  const onPickRepeat = vi.fn();
  const close = vi.fn();
  render(<WhenPicker whenDate={null} todayIso={TODAY} onPick={onPick} onPickRepeat={onPickRepeat} close={close} {...props} />);
  const rows = () => [...document.querySelectorAll(".menu-item, .menu-heading, .menu-date-label")].map((e) => e.textContent);
  return { onPick, onPickRepeat, close, rows };
}

const flush = () => vi.waitFor(() => Promise.resolve());

describe("the when menu", () => {
  it("its rows, with the five presets", () => {
    const { rows } = menu();
    expect(rows()).toEqual([
      "Idag",
      "Imorgon",
      "Nästa vecka",
      "När som helst",
      "Någon gång",
      "Inkorg",
      "Välj datum",
      "Upprepning",
      "varje dag",
      "varje måndag",
      "varje vardag",
      "varje månad den 14",
      "varje år den 14 december",
      "Egen…",
    ]);
  });

  it.each([
    ["Idag", "scheduled", TODAY],
    ["Imorgon", "scheduled", "2026-12-15"],
    ["Nästa vecka", "scheduled", "2026-12-21"],
    ["När som helst", "anytime", null],
    ["Någon gång", "someday", null],
    ["Inkorg", "inbox", null],
  ])("%s hands back %s %s and closes", async (row, whenType, date) => {
    const { onPick, close } = menu();
    fireEvent.click(screen.getByText(row));
    await vi.waitFor(() => expect(close).toHaveBeenCalled());
    expect(onPick).toHaveBeenCalledWith(whenType, date);
  });

  it("a set rule is shown, and can be taken away", async () => {
    const rule = repeatPresets(TODAY)[1]!;
    const { rows, onPickRepeat } = menu({ repeat: rule });
    expect(rows().slice(7, 9)).toEqual(["Upprepning", "varje måndag"]);
    expect(rows().at(-1)).toBe("Upprepas inte");
    fireEvent.click(screen.getByText("Upprepas inte"));
    await flush();
    expect(onPickRepeat).toHaveBeenCalledWith(null);
  });

  it("with Planner owning the repeat, one inactive row and nothing else", () => {
    const { rows } = menu({ upprepningLast: "Planner äger upprepningen" });
    expect(rows().slice(7)).toEqual(["Upprepning", "Planner äger upprepningen"]);
  });

  it("without a repeat owner there is no repeat part", () => {
    render(<WhenPicker whenDate={null} todayIso={TODAY} onPick={vi.fn()} close={vi.fn()} />);
    expect(screen.queryByText("Upprepning")).toBeNull();
  });

  it("a failed choice leaves the menu open", async () => {
    const { close, onPick } = menu({ onPick: vi.fn().mockRejectedValue(new Error("nej")) });
    fireEvent.click(screen.getByText("Idag"));
    await flush();
    expect(onPick).not.toHaveBeenCalled(); // the rejecting one was given in its place
    expect(close).not.toHaveBeenCalled();
  });
});

describe("the repeat form from the menu", () => {
  const saved = async (repeat: RepeatRule | null, whenDate: string | null = null) => {
    const { onPickRepeat, close } = menu({ repeat, whenDate });
    fireEvent.click(screen.getByText("Egen…"));
    fireEvent.click(screen.getByText("Spara"));
    await vi.waitFor(() => expect(close).toHaveBeenCalled());
    return onPickRepeat.mock.calls[0]![0] as RepeatRule;
  };

  it("without a rule: weekly on the anchor's weekday", async () => {
    expect(await saved(null)).toEqual({ pattern: { type: "weekly", interval: 1, daysOfWeek: ["monday"] }, range: { type: "noEnd" } });
  });

  it.each([...repeatPresets(TODAY), {
    pattern: { type: "relativeMonthly", interval: 1, daysOfWeek: ["friday"], index: "first" },
    range: { type: "numbered", numberOfOccurrences: 4 },
  } satisfies RepeatRule])("saving %j unchanged gives it back, on a Tuesday anchor too", async (rule) => {
    expect(await saved(rule, "2026-12-15")).toEqual(rule);
  });

  it("numbers are held to their ranges as they are typed", async () => {
    const { onPickRepeat } = menu();
    fireEvent.click(screen.getByText("Egen…"));
    const interval = screen.getByLabelText("Intervall") as HTMLInputElement;
    fireEvent.input(interval, { target: { value: "0" } });
    expect(interval.value).toBe("1");
    fireEvent.input(interval, { target: { value: "150" } });
    expect(interval.value).toBe("99");
    fireEvent.click(screen.getByLabelText("Slutar efter"));
    fireEvent.input(screen.getByLabelText("Antal gånger"), { target: { value: "" } });
    expect(document.querySelector(".form-facit")!.textContent).toMatch(/, 1 gånger$/);
    fireEvent.click(screen.getByText("Spara"));
    await flush();
    expect(onPickRepeat).toHaveBeenCalledWith({
      pattern: { type: "weekly", interval: 99, daysOfWeek: ["monday"] },
      range: { type: "numbered", numberOfOccurrences: 1 },
    });
  });

  it("Avbryt goes back to the menu", () => {
    menu();
    fireEvent.click(screen.getByText("Egen…"));
    fireEvent.click(screen.getByText("Avbryt"));
    expect(screen.getByText("Idag")).toBeTruthy();
  });
});

describe("the date row", () => {
  it.each([
    ["2026-12-20", false],
    ["2026-12-14", true],
    ["0999-12-31", true],
    ["", true],
  ])("%j leaves the button disabled: %s", (typed, disabled) => {
    const onValj = vi.fn();
    render(<DateMenuItem etikett="Välj datum" value="2026-12-14" onValj={onValj} />);
    const field = screen.getByLabelText("Välj datum");
    fireEvent.input(field, { target: { value: typed } });
    const button = screen.getByLabelText("Välj dagen (Enter)") as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onValj.mock.calls).toEqual(disabled ? [] : [[typed]]);
  });
});

describe("whenLabel", () => {
  it.each([
    ["inbox", null, "Inkorg"],
    ["someday", null, "Någon gång"],
    ["anytime", null, "När som helst"],
    ["scheduled", null, "När som helst"],
    ["scheduled", TODAY, "idag"],
    ["scheduled", "2026-12-15", "imorgon"],
  ] as const)("%s %s is %s", (type, date, label) => {
    expect(whenLabel(type, date, TODAY)).toBe(label);
  });
});
