// @vitest-environment happy-dom
// The tag and project menus on the real store (bridge host with a real
// vimra.db): what they list, and the tag they create.

import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { area, heading, project, rows, tag, useStoreHost } from "../../test/storeRows";
import { ProjectPicker } from "./ProjectPicker";
import { tagSearch, TagPicker } from "./TagPicker";

useStoreHost();
afterEach(cleanup);

describe("tagSearch", () => {
  const TAGS = [
    { id: "G1", name: "hem", color: null },
    { id: "G2", name: "Jobb", color: "blå" },
  ];
  it.each([
    ["", ["hem", "Jobb"], null],
    [" Hem ", ["hem"], null],
    ["Hemma", [], "Hemma"],
    ["o", ["Jobb"], "o"],
  ])("%j lists %j and offers to create %j", (search, names, skapa) => {
    const found = tagSearch(TAGS, search);
    expect([found.rows.map((t) => t.name), found.skapa]).toEqual([names, skapa]);
  });
});

describe("the tag menu", () => {
  it("creates a missing tag with Enter and turns it on; an existing name offers no creation", async () => {
    await tag("G1", { name: "hem" });
    const onToggle = vi.fn();
    render(<TagPicker valda={[]} onToggle={onToggle} />);
    await screen.findByText("hem");
    const search = screen.getByLabelText("Sök tagg");
    fireEvent.input(search, { target: { value: "Hem" } });
    expect(screen.queryByText(/Skapa tagg/)).toBeNull();
    fireEvent.keyDown(search, { key: "Enter" });
    fireEvent.input(search, { target: { value: " Hemma " } });
    expect(screen.getByText("Skapa tagg ”\u2068Hemma\u2069”")).toBeTruthy();
    fireEvent.keyDown(search, { key: "Enter" });
    await waitFor(() => expect(onToggle).toHaveBeenCalledTimes(1));
    const created = await rows<{ id: string; name: string }>("SELECT id, name FROM tags WHERE deleted_at IS NULL ORDER BY id = 'G1' DESC");
    expect(created.map((t) => t.name)).toEqual(["hem", "Hemma"]);
    expect(onToggle).toHaveBeenCalledWith({ id: created[1]!.id, name: "Hemma", color: null }, true);
    await waitFor(() => expect((search as HTMLInputElement).value).toBe(""));
  });

  it("says so when there are no tags", async () => {
    render(<TagPicker valda={[]} onToggle={vi.fn()} />);
    expect(await screen.findByText("Inga taggar än.")).toBeTruthy();
  });
});

describe("the project menu", () => {
  it("areas with their projects, loose projects after a separator, sections behind an arrow", async () => {
    await area("A1", { name: "Arbete", emoji: "💼" });
    await area("A2", { name: "Tomt" });
    await project("P1", { name: "Jobb", area_id: "A1" });
    await project("P2", { name: "Hem", emoji: "🏡" });
    await project("P3", { name: "Stängt", area_id: "A2", completed_at: "2026-05-01T00:00:00Z" });
    await heading("H1", "P1", { name: "Planering" });
    await heading("H2", "P1", { name: "" });
    const onPick = vi.fn();
    render(<ProjectPicker projectId="P1" headingId="H1" onPick={onPick} />);
    await screen.findByText("Jobb");
    const visible = () => [...document.querySelectorAll(".menu-item, .menu-heading")].map((e) => e.textContent);
    // The owner's section is shown open.
    expect(visible()).toEqual(["Inget projekt", "💼 Arbete", "Jobb", "Planering", "Namnlös sektion", "🏡Hem"]);
    expect(document.querySelector(".menu-sub.current")?.textContent).toBe("Planering");
    expect(screen.queryByLabelText("Välj sektion i \u2068Hem\u2069")).toBeNull();
    fireEvent.click(screen.getByLabelText("Dölj sektionerna i \u2068Jobb\u2069"));
    expect(visible()).toEqual(["Inget projekt", "💼 Arbete", "Jobb", "🏡Hem"]);
    fireEvent.click(screen.getByLabelText("Välj sektion i \u2068Jobb\u2069"));
    fireEvent.click(screen.getByText("Planering"));
    expect(onPick).toHaveBeenCalledWith({ id: "P1", name: "Jobb", emoji: null, areaId: "A1" }, { id: "H1", name: "Planering" });
  });
});
