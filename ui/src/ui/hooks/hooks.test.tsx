// @vitest-environment happy-dom
// The debounced save (800 ms after the last change, flushed when the owner
// goes away), the copy button's label and the count words.

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CopyButton } from "../controls/CopyButton";
import { countWords, pluralCount } from "../text";
import { useDebouncedSave, type DebouncedSave } from "./useDebouncedSave";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  cleanup();
});

describe("useDebouncedSave", () => {
  function Notes({ save, expose }: { save: (value: string) => Promise<void>; expose: (d: DebouncedSave<string>) => void }) {
    expose(useDebouncedSave(save));
    return null;
  }

  function setUp() {
    const saved: string[] = [];
    const save = vi.fn(async (value: string) => {
      saved.push(value);
    });
    let debounced!: DebouncedSave<string>;
    const view = render(<Notes save={save} expose={(d) => (debounced = d)} />);
    return { saved, save, view, debounced: () => debounced };
  }

  it("saves the latest value once, 800 ms after the last change", async () => {
    const { saved, debounced } = setUp();
    debounced().schedule("a");
    await vi.advanceTimersByTimeAsync(500);
    debounced().schedule("ab");
    await vi.advanceTimersByTimeAsync(799);
    expect(saved).toEqual([]);
    expect(debounced().pending()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(saved).toEqual(["ab"]);
    expect(debounced().pending()).toBe(false);
  });

  it("writes a pending value at once when flushed, and nothing more later", async () => {
    const { saved, debounced } = setUp();
    debounced().schedule("anteckning");
    await act(() => debounced().flush());
    expect(saved).toEqual(["anteckning"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(saved).toEqual(["anteckning"]);
  });

  it("writes a pending value when its owner goes away", async () => {
    const { saved, debounced, view } = setUp();
    debounced().schedule("osparat");
    view.unmount();
    await vi.advanceTimersByTimeAsync(0);
    expect(saved).toEqual(["osparat"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(saved).toEqual(["osparat"]);
  });

  it("passes a failing save on without losing later ones", async () => {
    const errors: unknown[] = [];
    const attempts: string[] = [];
    let debounced!: DebouncedSave<string>;
    function Failing() {
      debounced = useDebouncedSave(
        async (value: string) => {
          attempts.push(value);
          if (value === "fel") throw "Databasen är låst";
        },
        { onError: (e) => errors.push(e) },
      );
      return null;
    }
    render(<Failing />);
    debounced.schedule("fel");
    await vi.advanceTimersByTimeAsync(800);
    debounced.schedule("rätt");
    await vi.advanceTimersByTimeAsync(800);
    expect(attempts).toEqual(["fel", "rätt"]);
    expect(errors).toEqual(["Databasen är låst"]);
  });
});

describe("the copy button", () => {
  it("reads Kopierat for 1,500 ms after a copy", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    render(<CopyButton text={() => "rad 1\nrad 2"} />);
    await act(async () => {
      fireEvent.click(screen.getByRole("button"));
    });
    expect(writeText).toHaveBeenCalledWith("rad 1\nrad 2");
    expect(screen.getByRole("button").textContent).toBe("Kopierat");
    await act(() => vi.advanceTimersByTimeAsync(1499));
    expect(screen.getByRole("button").textContent).toBe("Kopierat");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByRole("button").textContent).toBe("Kopiera");
  });

  it("stays Kopiera and reports nothing when the clipboard refuses", async () => {
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: async () => Promise.reject(new Error("NotAllowedError")) } });
    const errors = vi.spyOn(console, "error");
    render(<CopyButton text={() => "x"} />);
    await act(async () => {
      fireEvent.click(screen.getByRole("button"));
    });
    expect(screen.getByRole("button").textContent).toBe("Kopiera");
    expect(errors).not.toHaveBeenCalled();
  });
});

describe("count words", () => {
  it.each([
    [0, "0 uppgifter"],
    [1, "1 uppgift"],
    [2, "2 uppgifter"],
  ])("pluralCount(%i)", (n, text) => {
    expect(pluralCount(n, "uppgift", "uppgifter")).toBe(text);
  });

  it("countWords picks the singular for one only", () => {
    expect([1, 2, 0].map((n) => countWords(n, "ändring väntar", "ändringar väntar"))).toEqual([
      "ändring väntar",
      "ändringar väntar",
      "ändringar väntar",
    ]);
  });
});
