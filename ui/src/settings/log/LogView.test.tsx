// @vitest-environment happy-dom
// The log view against the real database service: filters, the 500 newest,
// copying, pruning and emptying after the question.

import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearLog, readLog } from "../../store/appLog";
import { getDatabase } from "../../store/db";
import { usePageHost } from "../../test/testRows";
import { LogView } from "./LogView";

usePageHost();

beforeEach(async () => {
  await clearLog();
});
afterEach(() => {
  cleanup();
});

async function insert(rows: [at: string, level: string, area: string, message: string, data?: string][]): Promise<void> {
  const db = await getDatabase();
  for (const [at, level, area, message, data = null] of rows) {
    await db.execute("INSERT INTO app_log (at, level, area, message, data) VALUES ($1, $2, $3, $4, $5)", [
      at,
      level,
      area,
      message,
      data,
    ]);
  }
}

const messages = () => [...document.querySelectorAll(".log-message")].map((node) => node.textContent);

describe("the log view", () => {
  it("says nothing is logged, and copies an empty text", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    render(<LogView />);
    await screen.findByText("Ingenting loggat än.");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Kopiera/ }));
    });
    expect(writeText).toHaveBeenCalledWith("");
    expect(screen.getByRole("button", { name: /Kopierat/ })).toBeTruthy();
  });

  it("filters by level and area, both at once, and back", async () => {
    const now = new Date().toISOString().slice(0, 19) + "Z";
    await insert([
      [now, "error", "planner", "planner-fel"],
      [now, "info", "planner", "planner-info"],
      [now, "error", "synk", "synk-fel"],
      [now, "warn", "app", "app-varning", '{"x":1}'],
    ]);
    render(<LogView />);
    await waitFor(() => expect(messages()).toEqual(["app-varning", "synk-fel", "planner-info", "planner-fel"]));
    expect(document.querySelector(".log-data")?.textContent).toBe('{"x":1}');

    fireEvent.click(within(screen.getByRole("radiogroup", { name: "Nivå" })).getByRole("radio", { name: "Fel" }));
    await waitFor(() => expect(messages()).toEqual(["synk-fel", "planner-fel"]));
    fireEvent.change(screen.getByRole("combobox", { name: "Område" }), { target: { value: "planner" } });
    await waitFor(() => expect(messages()).toEqual(["planner-fel"]));

    fireEvent.click(within(screen.getByRole("radiogroup", { name: "Nivå" })).getByRole("radio", { name: "Alla" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Område" }), { target: { value: "" } });
    await waitFor(() => expect(messages()).toHaveLength(4));
  });

  it("shows the newest 500 of 600, under their UTC date", async () => {
    const db = await getDatabase();
    await db.execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) " +
        "INSERT INTO app_log (at, level, area, message) SELECT '2026-08-15T23:30:00Z', 'info', 'app', 'rad ' || i FROM n",
    );
    render(<LogView />);
    await waitFor(() => expect(messages()).toHaveLength(500));
    expect(messages()[0]).toBe("rad 600");
    expect(messages()[499]).toBe("rad 101");
    expect([...document.querySelectorAll(".log-date")].map((node) => node.textContent)).toEqual(["2026-08-15"]);
    expect(document.querySelector(".log-time")?.textContent).toBe("23:30:00");
  });

  it("prunes what is older than a week and reads again", async () => {
    const now = new Date().toISOString().slice(0, 19) + "Z";
    await insert([
      ["2020-01-01T00:00:00Z", "info", "app", "gammal"],
      [now, "info", "app", "ny"],
    ]);
    render(<LogView />);
    await waitFor(() => expect(messages()).toEqual(["ny", "gammal"]));
    fireEvent.click(screen.getByRole("button", { name: "Städa bort det som är äldre än en vecka" }));
    await waitFor(() => expect(messages()).toEqual(["ny"]));
  });

  it("empties only after consent", async () => {
    await insert([["2026-08-15T10:00:00Z", "info", "app", "kvar"]]);
    render(<LogView />);
    await waitFor(() => expect(messages()).toEqual(["kvar"]));

    fireEvent.click(screen.getByRole("button", { name: /Töm/ }));
    const dialog = await screen.findByRole("alertdialog");
    expect(within(dialog).getByText("Töm loggen?")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Avbryt" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(await readLog()).toHaveLength(1);

    fireEvent.click(screen.getByRole("button", { name: /Töm/ }));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Töm" }));
    await screen.findByText("Ingenting loggat än.");
    expect(await readLog()).toHaveLength(0);
  });
});
