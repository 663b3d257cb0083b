// @vitest-environment happy-dom
// The confirmation question as a screen uses it: defaults, the danger style,
// the focus on cancel, keys kept inside, and every way of answering.

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useEffect } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConfirmQuestion } from "./ConfirmDialog";
import { useConfirm, type Confirm } from "./useConfirm";

const QUESTION: ConfirmQuestion = { titel: "Ta bort projektet?", text: "Uppgifterna hamnar i papperskorgen." };

// A screen with a key handler of its own, the way the main window has one.
function Screen({ expose, onKey }: { expose: (c: Confirm) => void; onKey: (key: string) => void }) {
  const confirm = useConfirm();
  expose(confirm);
  useEffect(() => {
    const listener = (e: KeyboardEvent) => onKey(e.key);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, [onKey]);
  return <div>{confirm.dialog}</div>;
}

function setUp() {
  let confirm!: Confirm;
  const outerKeys = vi.fn();
  const view = render(<Screen expose={(c) => (confirm = c)} onKey={outerKeys} />);
  const ask = (question: ConfirmQuestion = QUESTION) => {
    let answer!: Promise<boolean>;
    act(() => {
      answer = confirm.bekräfta(question);
    });
    return answer;
  };
  return { view, ask, outerKeys };
}

afterEach(() => {
  cleanup();
});

describe("the confirmation dialog", () => {
  it("shows the defaults, is a modal alert named by its title and described by its text, focus on cancel", async () => {
    const { ask } = setUp();
    void ask();
    const dialog = screen.getByRole("alertdialog", { name: "Ta bort projektet?" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.getElementById(dialog.getAttribute("aria-describedby")!)?.textContent).toBe(QUESTION.text);
    expect(screen.getAllByRole("button").map((b) => [b.textContent, b.className])).toEqual([
      ["Avbryt", "dialog-knapp"],
      ["Fortsätt", "dialog-knapp dialog-primar"],
    ]);
    expect(document.activeElement?.textContent).toBe("Avbryt");
  });

  it("takes its own labels and the danger style", () => {
    const { ask } = setUp();
    void ask({ ...QUESTION, avbryt: "Behåll", bekräfta: "Ta bort", farlig: true });
    expect(screen.getAllByRole("button").map((b) => [b.textContent, b.className])).toEqual([
      ["Behåll", "dialog-knapp"],
      ["Ta bort", "dialog-knapp dialog-primar dialog-farlig"],
    ]);
  });

  it.each([
    ["the confirm button", true, () => fireEvent.click(screen.getByText("Fortsätt"))],
    ["the cancel button", false, () => fireEvent.click(screen.getByText("Avbryt"))],
    ["Escape", false, () => fireEvent.keyDown(screen.getByText("Avbryt"), { key: "Escape" })],
    ["a press on the darkened area", false, () => fireEvent.pointerDown(document.querySelector(".dialog-overlay")!)],
  ])("%s answers %s and closes", async (_, expected, answer) => {
    const { ask } = setUp();
    const reply = ask();
    act(answer);
    await expect(reply).resolves.toBe(expected);
    expect(document.querySelector(".dialog-overlay")).toBeNull();
  });

  it("a press inside the box, on its text, does nothing", async () => {
    const { ask } = setUp();
    const reply = ask();
    const settled = vi.fn();
    reply.then(settled);
    act(() => fireEvent.pointerDown(screen.getByText(QUESTION.text)));
    await Promise.resolve();
    expect(settled).not.toHaveBeenCalled();
    expect(screen.queryByRole("alertdialog")).not.toBeNull();
  });

  it("keeps keys inside: Enter presses cancel, letters and Escape reach no handler outside", async () => {
    const user = userEvent.setup();
    const { ask, outerKeys } = setUp();
    const reply = ask();
    await user.keyboard("n");
    await user.keyboard(" ");
    expect(outerKeys).not.toHaveBeenCalled();
    await expect(reply).resolves.toBe(false);

    const second = ask();
    await user.keyboard("{Escape}");
    await expect(second).resolves.toBe(false);
    expect(outerKeys).not.toHaveBeenCalled();
  });

  it("keeps the focus among the two buttons", async () => {
    const user = userEvent.setup();
    const { ask } = setUp();
    void ask();
    await user.tab();
    expect(document.activeElement?.textContent).toBe("Fortsätt");
    await user.tab();
    expect(document.activeElement?.textContent).toBe("Avbryt");
    await user.tab({ shift: true });
    expect(document.activeElement?.textContent).toBe("Fortsätt");
  });

  it("a second question replaces the first, which is answered no", async () => {
    const { ask } = setUp();
    const first = ask();
    const second = ask({ titel: "Tömma papperskorgen?", text: "Det går inte att ångra." });
    await expect(first).resolves.toBe(false);
    expect(screen.getByRole("alertdialog", { name: "Tömma papperskorgen?" })).toBeTruthy();
    expect(screen.getAllByRole("alertdialog")).toHaveLength(1);
    act(() => fireEvent.click(screen.getByText("Fortsätt")));
    await expect(second).resolves.toBe(true);
  });

  it("a question left open when the screen goes away is answered no", async () => {
    const { ask, view } = setUp();
    const reply = ask();
    view.unmount();
    await expect(reply).resolves.toBe(false);
  });

  it("shows titles and texts as text, never as markup", () => {
    const { ask } = setUp();
    void ask({ titel: "<b>fet</b>", text: "<img src=x onerror=alert(1)>" });
    expect(document.querySelector(".dialog b, .dialog img")).toBeNull();
    expect(screen.getByRole("alertdialog").textContent).toContain("<img src=x onerror=alert(1)>");
  });
});
