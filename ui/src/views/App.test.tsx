// @vitest-environment happy-dom
// The main window's root against the real native side (bridge host): closing
// the window asks once whether it should go to the tray, and the colour mode
// chosen here reaches the theme and the settings table.

import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startBridgeHost, type BridgeHost } from "../bridge/host";
import { fakeColorScheme, freshPage } from "../test/pageModules";
import { recordingTransport, type RecordingTransport } from "../test/recordingTransport";

const DB = "sqlite:vimra.db";
// Answers come from another process, which may be slow on a loaded machine.
configure({ asyncUtilTimeout: 5000 });
let host: BridgeHost;
let transport: RecordingTransport;
let unmount: () => void;

beforeAll(async () => {
  host = await startBridgeHost();
  await host.transport("main").invoke("sql:load", { db: DB });
});
afterAll(() => host?.close());

const hint = async () =>
  ((await host.transport("main").invoke("sql:select", {
    db: DB,
    query: "SELECT value FROM settings WHERE key = 'hint.systemfaltet'",
    values: [],
  })) as { value: string }[])[0]?.value ?? null;

beforeEach(async () => {
  await host.transport("main").invoke("sql:execute", { db: DB, query: "DELETE FROM settings", values: [] });
  fakeColorScheme(false);
  document.documentElement.dataset.fonster = "main";
  transport = recordingTransport(host.transport("main"));
  await freshPage(transport);
  const { default: App } = await import("./App");
  ({ unmount } = render(<App />));
});

afterEach(() => {
  unmount();
  document.body.innerHTML = "";
});

/** The shell reports that the user closed the main window. */
const closeWindow = () => act(() => host.transport("main").emit("stang-till-systemfaltet"));
const hidden = () => transport.commands().filter((c) => c === "hide_main_window").length;

describe("closing the main window", () => {
  it("asks first; declining keeps the window", async () => {
    await closeWindow();
    const dialog = await screen.findByRole("alertdialog", { name: "Stäng till systemfältet?" });
    expect(dialog.textContent).toContain("Vimra fortsätter köra i systemfältet");
    expect(screen.getAllByRole("button").filter((b) => dialog.contains(b)).map((b) => b.textContent)).toEqual(["Avbryt", "Stäng"]);
    await waitFor(() => expect(document.activeElement?.textContent).toBe("Avbryt"));
    act(() => fireEvent.keyDown(document.activeElement!, { key: "Escape" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(hidden()).toBe(0);
    expect(await hint()).toBeNull();
  });

  it("once agreed, hides now and at every later close without asking", async () => {
    await closeWindow();
    const close = await screen.findByText("Stäng");
    act(() => fireEvent.click(close));
    await waitFor(() => expect(hidden()).toBe(1));
    expect(await hint()).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    await closeWindow();
    await waitFor(() => expect(hidden()).toBe(2));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});

describe("the colour mode", () => {
  it("shows the current mode and stores a new choice", async () => {
    const { initTheme } = await import("../settings/theme");
    await act(() => initTheme());
    const checked = () => screen.getAllByRole("radio").filter((r) => r.getAttribute("aria-checked") === "true")[0]?.textContent;
    expect(checked()).toBe("Följ datorn");
    act(() => fireEvent.click(screen.getByRole("radio", { name: "Mörkt" })));
    expect(checked()).toBe("Mörkt");
    expect(document.documentElement.dataset.theme).toBe("dark");
    await waitFor(async () =>
      expect(
        await host.transport("main").invoke("sql:select", { db: DB, query: "SELECT value FROM settings WHERE key = 'ui.farglage'", values: [] }),
      ).toEqual([{ value: "dark" }]),
    );
  });
});
