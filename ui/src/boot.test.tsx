// @vitest-environment happy-dom

import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeTransport, type CommandHandler } from "./test/fakeTransport";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// Lets a chain of settled promises run to the end.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let root: { unmount(): void } | undefined;

beforeEach(() => {
  // App asks to be shown once per page load; a fresh module graph is a fresh page.
  vi.resetModules();
  const html = document.documentElement;
  delete html.dataset.ready;
  delete html.dataset.window;
  document.body.innerHTML = '<div id="root"></div>';
});

afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
});

async function boot(label: string, commands: Record<string, CommandHandler> = {}) {
  const fake = createFakeTransport(label, commands);
  const { setTransport } = await import("./bridge");
  const { mount } = await import("./boot");
  setTransport(fake);
  await act(async () => {
    root = mount(document.getElementById("root")!);
  });
  await settle();
  return fake;
}

describe("mount", () => {
  it("shows the application in the main window and asks once to be shown", async () => {
    const fake = await boot("main", { show_main_window: () => null, "sql:load": () => "sqlite:vimra.db" });

    expect(fake.calls.map((c) => c.cmd)).toEqual(["show_main_window", "sql:load"]);
    expect(document.querySelector("h1")?.textContent).toBe("Vimra");
    expect(document.documentElement.dataset).toMatchObject({ window: "main", ready: "true" });
  });

  it("shows quick entry in any other window and does not ask for the main window", async () => {
    const fake = await boot("quickentry");

    expect(fake.calls).toEqual([]);
    expect(document.querySelector("input")?.placeholder).toBe("Ny uppgift");
    expect(document.querySelector("h1")).toBeNull();
    expect(document.documentElement.dataset).toMatchObject({
      window: "quickentry",
      ready: "true",
    });
  });

  it("logs a failure to show the main window and still renders", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await boot("main", {
      show_main_window: () => {
        throw "Fönstret kunde inte visas.";
      },
    });

    expect(log).toHaveBeenCalledWith(expect.any(String), "Fönstret kunde inte visas.");
    expect(document.documentElement.dataset.ready).toBe("true");
  });

  it("hides the main window when the shell reports a close, with one listener", async () => {
    const fake = await boot("main", {
      show_main_window: () => null,
      hide_main_window: () => null,
      "sql:load": () => "sqlite:vimra.db",
    });
    expect(fake.listenerCount("stang-till-systemfaltet")).toBe(1);

    await act(async () => {
      await fake.emit("stang-till-systemfaltet", null);
    });
    await settle();

    expect(fake.calls.map((c) => c.cmd)).toEqual(["show_main_window", "sql:load", "hide_main_window"]);
  });
});
