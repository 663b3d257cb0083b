// @vitest-environment happy-dom
// The shortcut row of the settings view against the real settings table and
// the real native command. The test host runs no global-shortcut service, so
// the native side refuses every combination with its own text; the
// transport plays a grabber that takes the combinations in `free` (and the
// empty text, which releases), keeping what was registered in order.
// Start at log-on, which the host has no service for, is played as off.

import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "../../bridge";
import { startBridgeHost, type BridgeHost } from "../../bridge/host";
import { getDatabase } from "../../store/db";
import { getSetting, setSetting } from "../../store/settings";
import { NOT_SELECTABLE, needsModifierText } from "../accelerator";
import { SHORTCUT_SETTING } from "../shortcut";
import { SettingsView } from "../view/SettingsView";

const DEFAULT = "Control+Alt+Space";
const NOT_TAKEN = /^Kombinationen gick inte att ta över — troligen upptagen av en annan app\./;

let host: BridgeHost;
/** Combinations the played grabber takes. */
let free = new Set<string>();
/** Every accelerator the page asked the native side to register, in order. */
let asked: string[] = [];
let failRead = false;
let failWrite = false;
/** Commands sent and not yet answered: a test ends only when its page has gone quiet. */
let inFlight = 0;

beforeAll(async () => {
  host = await startBridgeHost();
  const page = host.transport("main");
  setTransport({
    ...page,
    invoke: async (cmd, args) => {
      inFlight++;
      try {
        return await play(cmd, args);
      } finally {
        inFlight--;
      }
    },
  });
  async function play(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
      if (cmd === "set_quick_entry_shortcut") {
        const accelerator = (args as { accelerator: string }).accelerator;
        asked.push(accelerator);
        if (accelerator === "" || free.has(accelerator)) return null;
      }
      // Start at log-on has no service in the host; it plays "off".
    if (cmd === "autostart:is_enabled") return false;
    if (failRead && cmd === "sql:select" && JSON.stringify(args).includes("settings")) throw "databasen är låst";
    if (failWrite && cmd === "sql:execute" && JSON.stringify(args).includes("settings")) throw "disken är full";
      return page.invoke(cmd, args);
  }
});
afterAll(async () => {
  setTransport(null);
  await host?.close();
});
beforeEach(async () => {
  free = new Set([DEFAULT, "Control+Shift+KeyK", "Alt+F9"]);
  asked = [];
  failRead = false;
  failWrite = false;
  const db = await getDatabase();
  await db.execute("DELETE FROM settings WHERE key = $1", [SHORTCUT_SETTING]);
});
afterEach(async () => {
  cleanup();
  await waitFor(() => expect(inFlight).toBe(0));
  await new Promise((r) => setTimeout(r, 20));
  await waitFor(() => expect(inFlight).toBe(0));
});

const shortcutButton = () => screen.getByRole("button", { name: /Ctrl|Alt|Skift|Win|Tryck|…|Ingen/ }) as HTMLButtonElement;
const errorLine = () => screen.queryByRole("alert")?.textContent ?? null;
const settled = () => act(() => new Promise((r) => setTimeout(r, 30)));

type Press = Partial<Pick<KeyboardEvent, "ctrlKey" | "altKey" | "shiftKey" | "metaKey">> & { code: string };
/** A key press as the window receives it; false when its default action was prevented. */
function press(p: Press, target: EventTarget = document.body): boolean {
  let allowed = true;
  act(() => {
    allowed = target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...p }));
  });
  return allowed;
}

async function shown(text: string) {
  render(<SettingsView />);
  await waitFor(() => expect(shortcutButton().textContent).toBe(text));
  expect(shortcutButton().disabled).toBe(false);
}

async function startRecording() {
  fireEvent.click(shortcutButton());
  await waitFor(() => expect(shortcutButton().textContent).toBe("Tryck en kombination…"));
  expect(shortcutButton().disabled).toBe(true);
  expect(screen.getByText("Tryck kombinationen du vill använda. Escape avbryter.")).toBeTruthy();
}

describe("the shortcut row at rest", () => {
  it("without a stored choice shows the default and offers no way back to it", async () => {
    await shown("Ctrl+Alt+Mellanslag");
    expect(screen.getByText("Gäller i hela systemet, även när Vimra inte är framme. Klicka för att välja en annan.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Återställ" })).toBeNull();
  });

  it.each([
    ["Alt+F9", "Alt+F9"],
    ["", "Ingen"],
    // A text the native side cannot read keeps its last piece, without the unknown ones.
    ["Hyper+Control+Semicolon", "Ctrl+Semicolon"],
  ])("a stored %j shows as %j, with Återställ", async (stored, text) => {
    await setSetting(SHORTCUT_SETTING, stored);
    await shown(text);
    expect(screen.getByRole("button", { name: "Återställ" })).toBeTruthy();
  });

  it("an unreadable setting says so and leaves the button waiting", async () => {
    failRead = true;
    render(<SettingsView />);
    await waitFor(() => expect(errorLine()).toBe("Kunde inte läsa genvägen: databasen är låst"));
    expect(shortcutButton().textContent).toBe("…");
    expect(shortcutButton().disabled).toBe(true);
  });
});

describe("recording a new combination", () => {
  it("waits through modifiers alone, explains refused keys, and stores Ctrl+Shift+K once the native side took it", async () => {
    await shown("Ctrl+Alt+Mellanslag");
    await startRecording();
    await waitFor(() => expect(asked).toEqual([""]));

    const cases: [Press, string | null][] = [
      [{ code: "ControlLeft", ctrlKey: true }, null],
      [{ code: "ShiftLeft", ctrlKey: true, shiftKey: true }, null],
      [{ code: "KeyK" }, needsModifierText(false)],
      // Ö on a Swedish keyboard
      [{ code: "Semicolon", ctrlKey: true }, NOT_SELECTABLE],
      [{ code: "NumpadAdd", altKey: true }, NOT_SELECTABLE],
    ];
    for (const [key, error] of cases) {
      press(key);
      await settled();
      expect([key.code, errorLine()]).toEqual([key.code, error]);
      expect(shortcutButton().textContent).toBe("Tryck en kombination…");
    }
    expect(await getSetting(SHORTCUT_SETTING)).toBeNull();

    press({ code: "KeyK", ctrlKey: true, shiftKey: true });
    await waitFor(() => expect(shortcutButton().textContent).toBe("Ctrl+Skift+K"));
    expect(errorLine()).toBeNull();
    expect(await getSetting(SHORTCUT_SETTING)).toBe("Control+Shift+KeyK");
    expect(asked.slice(0, 2)).toEqual(["", "Control+Shift+KeyK"]);
    // Registered again at the end: the one just taken, nothing older.
    await waitFor(() => expect(asked.at(-1)).toBe("Control+Shift+KeyK"));
    expect(asked.every((a) => a === "" || a === "Control+Shift+KeyK")).toBe(true);
    expect(screen.getByRole("button", { name: "Återställ" })).toBeTruthy();
  });

  it("Escape ends it without a change and registers the old combination again", async () => {
    await setSetting(SHORTCUT_SETTING, "Alt+F9");
    await shown("Alt+F9");
    await startRecording();
    press({ code: "KeyK" });
    await settled();
    expect(errorLine()).not.toBeNull();
    press({ code: "Escape" });
    await waitFor(() => expect(shortcutButton().textContent).toBe("Alt+F9"));
    expect(errorLine()).toBeNull();
    await waitFor(() => expect(asked).toEqual(["", "Alt+F9"]));
    expect(await getSetting(SHORTCUT_SETTING)).toBe("Alt+F9");
  });

  it("a combination the native side refuses shows its text, stores nothing and keeps listening", async () => {
    await shown("Ctrl+Alt+Mellanslag");
    await startRecording();
    press({ code: "KeyT", ctrlKey: true, altKey: true });
    await waitFor(() => expect(errorLine()).toMatch(NOT_TAKEN));
    expect(asked).toEqual(["", "Control+Alt+KeyT"]);
    expect(shortcutButton().textContent).toBe("Tryck en kombination…");
    expect(await getSetting(SHORTCUT_SETTING)).toBeNull();

    press({ code: "Escape" });
    await waitFor(() => expect(shortcutButton().textContent).toBe("Ctrl+Alt+Mellanslag"));
    await waitFor(() => expect(asked.at(-1)).toBe(DEFAULT));
    expect(await getSetting(SHORTCUT_SETTING)).toBeNull();
  });

  it("takes every key before the rest of the window, and gives the keys back afterwards", async () => {
    render(
      <>
        <input aria-label="annat fält" />
        <SettingsView />
      </>,
    );
    const other = screen.getByRole("textbox", { name: "annat fält" });
    let seen = 0;
    other.addEventListener("keydown", () => seen++);
    window.addEventListener("keydown", () => seen++);
    await waitFor(() => expect(shortcutButton().disabled).toBe(false));
    await startRecording();
    expect(press({ code: "KeyA" }, other)).toBe(false);
    expect(press({ code: "Escape" }, other)).toBe(false);
    await waitFor(() => expect(shortcutButton().textContent).toBe("Ctrl+Alt+Mellanslag"));
    expect(seen).toBe(0);
    expect(press({ code: "KeyA" }, other)).toBe(true);
    expect(seen).toBe(2);
  });

  it("leaving the view while recording registers the stored choice again", async () => {
    await setSetting(SHORTCUT_SETTING, "Alt+F9");
    await shown("Alt+F9");
    await startRecording();
    cleanup();
    await waitFor(() => expect(asked).toEqual(["", "Alt+F9"]));
    expect(press({ code: "KeyA" })).toBe(true);
  });
});

describe("Återställ", () => {
  it("goes back to the default and stores it", async () => {
    await setSetting(SHORTCUT_SETTING, "Alt+F9");
    await shown("Alt+F9");
    fireEvent.click(screen.getByRole("button", { name: "Återställ" }));
    await waitFor(() => expect(shortcutButton().textContent).toBe("Ctrl+Alt+Mellanslag"));
    expect(screen.queryByRole("button", { name: "Återställ" })).toBeNull();
    expect(await getSetting(SHORTCUT_SETTING)).toBe(DEFAULT);
  });

  it("not stored, shows why and registers the old combination again", async () => {
    await setSetting(SHORTCUT_SETTING, "Alt+F9");
    await shown("Alt+F9");
    failWrite = true;
    fireEvent.click(screen.getByRole("button", { name: "Återställ" }));
    await waitFor(() => expect(errorLine()).toMatch(/disken är full/));
    expect(shortcutButton().textContent).toBe("Alt+F9");
    // The native side took the default before the store refused it: the
    // combination shown must be the one that opens the panel.
    await waitFor(() => expect(asked.at(-1)).toBe("Alt+F9"));
    failWrite = false;
    expect(await getSetting(SHORTCUT_SETTING)).toBe("Alt+F9");
  });

  it("refused, shows the native text and keeps the old combination", async () => {
    free.delete(DEFAULT);
    await setSetting(SHORTCUT_SETTING, "Alt+F9");
    await shown("Alt+F9");
    fireEvent.click(screen.getByRole("button", { name: "Återställ" }));
    await waitFor(() => expect(errorLine()).toMatch(NOT_TAKEN));
    expect(shortcutButton().textContent).toBe("Alt+F9");
    expect(await getSetting(SHORTCUT_SETTING)).toBe("Alt+F9");
  });
});
