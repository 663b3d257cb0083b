// The application's commands and events as the page calls them: names,
// argument keys, and the payloads the event helpers pass on.

import { afterEach, describe, expect, it } from "vitest";
import { createFakeTransport } from "../test/fakeTransport";
import {
  announceTheme,
  closePanel,
  onPanelShown,
  onThemeAnnounced,
  setQuickEntryShortcut,
  setTheme,
  startForval,
} from "./app";
import { setTransport } from "./index";

afterEach(() => setTransport(null));

describe("the application's commands", () => {
  it("name each command and pass its arguments under their keys", async () => {
    const fake = createFakeTransport("main", {
      set_theme: () => null,
      close_panel: () => null,
      set_quick_entry_shortcut: () => null,
      start_forval: () => "today",
    });
    setTransport(fake);
    await setTheme(true);
    await closePanel("quickentry");
    await setQuickEntryShortcut("");
    expect(await startForval()).toBe("today");
    expect(fake.calls).toEqual([
      { cmd: "set_theme", args: { dark: true } },
      { cmd: "close_panel", args: { label: "quickentry" } },
      { cmd: "set_quick_entry_shortcut", args: { accelerator: "" } },
      { cmd: "start_forval", args: undefined },
    ]);
  });
});

describe("the events", () => {
  it("pass on a theme announcement only when it names a theme", async () => {
    const fake = createFakeTransport("quickentry");
    setTransport(fake);
    const heard: string[] = [];
    const stop = onThemeAnnounced((theme) => heard.push(theme));
    await announceTheme("light");
    for (const payload of ["dark", "blå", null, { theme: "dark" }]) await fake.emit("farglage", payload);
    stop();
    await announceTheme("dark");
    expect(heard).toEqual(["light", "dark"]);
  });

  it("give the panel's preset, or null when it opened without one", async () => {
    const fake = createFakeTransport("quickentry");
    setTransport(fake);
    const presets: unknown[] = [];
    onPanelShown((shown) => presets.push(shown.nar));
    for (const payload of [{ nar: "inbox" }, { nar: null }, null]) await fake.emit("panel-visas", payload);
    expect(presets).toEqual(["inbox", null, null]);
  });
});
