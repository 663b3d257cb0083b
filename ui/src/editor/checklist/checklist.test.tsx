// @vitest-environment happy-dom
// The checklist on the real store (bridge host, real vimra.db): the Enter
// chain, trimming, a cleared title kept, ticking and removing.

import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { item, rows, task, useStoreHost } from "../../test/storeRows";
import { ChecklistEditor } from "./ChecklistEditor";

useStoreHost();
afterEach(cleanup);

const stored = () =>
  rows<{ id: string; title: string; done: number }>(
    "SELECT id, title, done_at IS NOT NULL AS done FROM checklist_items WHERE task_id = 'T1' AND deleted_at IS NULL ORDER BY sort_index, id",
  );
const field = () => screen.queryByLabelText("Punkt") as HTMLInputElement | null;
const type = (text: string) => fireEvent.input(field()!, { target: { value: text } });

describe("the checklist", () => {
  it("add, type, Enter saves and opens the next; Enter in the empty one ends the run", async () => {
    await task("T1");
    const counted = vi.fn();
    render(<ChecklistEditor taskId="T1" onCountChange={counted} />);
    fireEvent.click(screen.getByText("Lägg till punkt"));
    await waitFor(() => expect(document.activeElement).toBe(field()));
    type("Mjölk");
    fireEvent.keyDown(field()!, { key: "Enter" });
    await waitFor(async () => expect((await stored()).map((p) => p.title)).toEqual(["Mjölk", ""]));
    await waitFor(() => expect(field()?.value).toBe(""));
    expect(document.activeElement).toBe(field());
    fireEvent.keyDown(field()!, { key: "Enter" });
    await waitFor(() => expect(field()).toBeNull());
    expect((await stored()).map((p) => p.title)).toEqual(["Mjölk"]);
    // The count is reported after the list's reload, which a busy machine may finish later.
    await waitFor(() => expect(counted).toHaveBeenCalledTimes(2));
    expect(screen.getByText("Mjölk")).toBeTruthy();
  });

  it("leaving the field saves the trimmed text; a cleared title is kept", async () => {
    await task("T1");
    await item("I1", "T1", { title: "Mjölk", sort_index: "a0" });
    await item("I2", "T1", { title: "", sort_index: "a1" });
    render(<ChecklistEditor taskId="T1" />);
    fireEvent.mouseDown(await screen.findByText("Tom punkt"));
    await waitFor(() => expect(field()).not.toBeNull());
    type("  Bröd  ");
    fireEvent.blur(field()!);
    await waitFor(async () => expect((await stored()).map((p) => p.title)).toEqual(["Mjölk", "Bröd"]));
    fireEvent.mouseDown(await screen.findByText("Mjölk"));
    await waitFor(() => expect(field()?.value).toBe("Mjölk"));
    type("   ");
    fireEvent.blur(field()!);
    await waitFor(() => expect(field()).toBeNull());
    expect((await stored()).map((p) => p.title)).toEqual(["Mjölk", "Bröd"]);
  });

  it("ticks, unticks and removes at once", async () => {
    await task("T1");
    await item("I1", "T1", { title: "Mjölk" });
    render(<ChecklistEditor taskId="T1" />);
    const box = await screen.findByRole("checkbox", { name: "Mjölk" });
    fireEvent.click(box);
    await waitFor(() => expect(document.querySelector(".checklist-item.done")).not.toBeNull());
    expect((await stored())[0]!.done).toBe(1);
    fireEvent.click(screen.getByRole("checkbox", { name: "Mjölk" }));
    await waitFor(() => expect(document.querySelector(".checklist-item.done")).toBeNull());
    fireEvent.click(screen.getByLabelText("Ta bort punkten"));
    await waitFor(() => expect(screen.queryByText("Mjölk")).toBeNull());
    expect(await stored()).toEqual([]);
  });
});
