// @vitest-environment happy-dom
// The settings view against the real settings table. The test host has no
// start-at-log-on service, so the transport plays it (its real entry is
// checked in the program, end to end); a failing command is played by
// letting the transport refuse it.

import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { setTransport } from "../../bridge";
import { startBridgeHost, type BridgeHost } from "../../bridge/host";
import { getSetting, setSetting } from "../../store/settings";
import { isAutostartOn } from "../autostart";
import { START_MINIMISED_SETTING } from "../startMinimised";
import { currentThemeSetting, THEME_SETTING } from "../theme";
import { SettingsView } from "./SettingsView";

let host: BridgeHost;
/** Commands refused with the given text, matched on the command and, for SQL, a part of the query. */
let refuse: { cmd: string; query?: string; text: string }[] = [];
/** The played start-at-log-on entry. */
let autostartOn = false;
const AUTOSTART: Record<string, () => unknown> = {
  "autostart:is_enabled": () => autostartOn,
  "autostart:enable": () => ((autostartOn = true), null),
  "autostart:disable": () => ((autostartOn = false), null),
};

beforeAll(async () => {
  host = await startBridgeHost();
  const page = host.transport("main");
  setTransport({
    ...page,
    invoke: async (cmd, args) => {
      const rule = refuse.find(
        (r) => r.cmd === cmd && (r.query === undefined || JSON.stringify(args ?? {}).includes(r.query)),
      );
      if (rule) throw rule.text;
      const played = AUTOSTART[cmd];
      if (played) return played();
      return page.invoke(cmd, args);
    },
  });
});
afterAll(async () => {
  setTransport(null);
  await host?.close();
});
afterEach(async () => {
  cleanup();
  refuse = [];
  autostartOn = false;
});

const switchNamed = (name: string) => screen.getByRole("switch", { name });

describe("start at log-on", () => {
  it("turns start at log-on on and off", async () => {
    render(<SettingsView />);
    await waitFor(() => expect((switchNamed("Kör vid uppstart") as HTMLButtonElement).disabled).toBe(false));
    expect(switchNamed("Kör vid uppstart").getAttribute("aria-checked")).toBe("false");
    await act(async () => {
      fireEvent.click(switchNamed("Kör vid uppstart"));
    });
    await waitFor(async () => expect(await isAutostartOn()).toBe(true));
    expect(switchNamed("Kör vid uppstart").getAttribute("aria-checked")).toBe("true");
    await act(async () => {
      fireEvent.click(switchNamed("Kör vid uppstart"));
    });
    await waitFor(async () => expect(await isAutostartOn()).toBe(false));
  });

  it("flips back with the error when the platform refuses, and the next click clears the line", async () => {
    refuse = [{ cmd: "autostart:enable", text: "ingen skrivrätt" }];
    render(<SettingsView />);
    await waitFor(() => expect((switchNamed("Kör vid uppstart") as HTMLButtonElement).disabled).toBe(false));
    await act(async () => {
      fireEvent.click(switchNamed("Kör vid uppstart"));
    });
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Kunde inte slå på autostarten: ingen skrivrätt");
    expect(switchNamed("Kör vid uppstart").getAttribute("aria-checked")).toBe("false");
    refuse = [];
    await act(async () => {
      fireEvent.click(switchNamed("Kör vid uppstart"));
    });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the switch off and usable when the state cannot be read", async () => {
    refuse = [{ cmd: "autostart:is_enabled", text: "okänt" }];
    render(<SettingsView />);
    expect((await screen.findByRole("alert")).textContent).toBe("Kunde inte läsa autostarten: okänt");
    expect((switchNamed("Kör vid uppstart") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("stored settings", () => {
  it("stores start minimised, and puts the switch back when storing fails", async () => {
    await setSetting(START_MINIMISED_SETTING, "1");
    render(<SettingsView />);
    await waitFor(() => expect(switchNamed("Minimerad vid start").getAttribute("aria-checked")).toBe("true"));
    await act(async () => {
      fireEvent.click(switchNamed("Minimerad vid start"));
    });
    await waitFor(async () => expect(await getSetting(START_MINIMISED_SETTING)).toBe("0"));

    refuse = [{ cmd: "sql:execute", query: "settings", text: "disken är full" }];
    await act(async () => {
      fireEvent.click(switchNamed("Minimerad vid start"));
    });
    expect((await screen.findByRole("alert")).textContent).toBe("Kunde inte spara inställningen: disken är full");
    expect(switchNamed("Minimerad vid start").getAttribute("aria-checked")).toBe("false");
    refuse = [];
    expect(await getSetting(START_MINIMISED_SETTING)).toBe("0");
  });

  it("keeps a colour mode for this run when it cannot be stored", async () => {
    render(<SettingsView />);
    await act(async () => {
      fireEvent.click(screen.getByRole("radio", { name: "Mörkt" }));
    });
    await waitFor(async () => expect(await getSetting(THEME_SETTING)).toBe("dark"));

    refuse = [{ cmd: "sql:execute", query: "settings", text: "disken är full" }];
    await act(async () => {
      fireEvent.click(screen.getByRole("radio", { name: "Ljust" }));
    });
    expect((await screen.findByRole("alert")).textContent).toBe("Kunde inte spara inställningen: disken är full");
    expect(screen.getByRole("radio", { name: "Ljust" }).getAttribute("aria-checked")).toBe("true");
    expect(currentThemeSetting()).toBe("light");
    refuse = [];
    expect(await getSetting(THEME_SETTING)).toBe("dark");
  });

  it("gives the shortcut section the view's error line", async () => {
    render(<SettingsView kortkommando={(report) => <button onClick={() => report("Genvägen är upptagen")}>spela in</button>} />);
    fireEvent.click(screen.getByRole("button", { name: "spela in" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Genvägen är upptagen");
  });
});
