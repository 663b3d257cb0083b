// @vitest-environment happy-dom
// The page load in either window: the document's marks, the root chosen by
// the window's label, and the browser's own menu kept to editable fields.

import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeTransport } from "./test/fakeTransport";

// The main root pulls in the whole main window; a first import on a loaded
// machine may take longer than the default five seconds.
vi.setConfig({ testTimeout: 20_000 });

let root: { unmount(): void } | undefined;

beforeEach(() => {
  vi.resetModules();
  const html = document.documentElement;
  for (const key of ["ready", "fonster", "platform", "theme", "ogenomskinligt"]) delete html.dataset[key];
  document.body.innerHTML = '<div id="root"></div><p id="utanfor">text</p>';
});

afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
});

// What each window's script mounts (src/entries).
async function boot(label: string, transparent?: boolean) {
  const fake = Object.assign(createFakeTransport(label), transparent === undefined ? {} : { transparent });
  const { setTransport } = await import("./bridge");
  const { mount } = await import("./boot");
  const { default: View } = label === "main" ? await import("./views/App") : await import("./editor/QuickEntryPanel");
  setTransport(fake);
  await act(async () => {
    root = mount(document.getElementById("root")!, View);
  });
  return fake;
}

describe("mount", () => {
  it.each([
    ["main", "main", true],
    ["quickentry", "quickentry", false],
    ["annat", "annat", false],
  ])("in the window %s marks the document and shows the %s root", async (label, fonster, isMain) => {
    const fake = await boot(label);

    expect(document.documentElement.dataset).toMatchObject({ fonster, platform: "linux", ready: "true" });
    expect(document.querySelector("h1")?.textContent ?? null).toBe(isMain ? "Vimra" : null);
    expect(document.querySelector(".panel .snabbfalt") !== null).toBe(!isMain);
    // Mounting asks the native side only for each root's own first reads: the
    // main window's sign-in status and database (its update check waits for
    // the window's first picture); the quick-entry panel's preset, the
    // store's tags and projects and its line left from the last run, and
    // that its field is ready for the keys held for it. Start-up does the rest.
    if (isMain) {
      expect(fake.calls.map((c) => c.cmd)).toEqual(["auth_status", "sql:load"]);
    } else {
      const own = ["start_forval", "sql:load", "sql:select", "quick_entry_ready"];
      expect(fake.calls.filter((call) => !own.includes(call.cmd))).toEqual([]);
    }
    // The panel's root loads the text editor's modules the first time.
  }, 30_000);

  it.each([
    ["quickentry", true, false],
    ["quickentry", undefined, false],
    ["quickentry", false, true],
    ["main", false, false],
  ])("in the window %s, see-through %s: marked opaque %s", async (label, transparent, opaque) => {
    await boot(label, transparent);
    expect("ogenomskinligt" in document.documentElement.dataset).toBe(opaque);
  });

  it("listens for the close of the main window once, in the main window only", async () => {
    expect((await boot("main")).listenerCount("stang-till-systemfaltet")).toBe(1);
    act(() => root?.unmount());
    root = undefined;
    vi.resetModules();
    expect((await boot("quickentry")).listenerCount("stang-till-systemfaltet")).toBe(0);
  });
});

describe("the browser's context menu", () => {
  it.each([
    ["a text field", '<input type="text">', "input", true],
    ["a text area", "<textarea></textarea>", "textarea", true],
    ["text inside an editable element", '<div contenteditable="true"><b>fet</b></div>', "b", true],
    ["an element whose editing is switched off", '<div contenteditable="false"><b>fet</b></div>', "b", false],
    ["a button", "<button>Knapp</button>", "button", false],
    ["plain text", "<p>rad</p>", "p", false],
  ])("over %s: passes = %s", async (_, html, selector, passes) => {
    await boot("main");
    const host = document.createElement("div");
    host.innerHTML = html;
    document.body.append(host);
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    host.querySelector(selector)!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(!passes);
  });

  it("leaves a view's own menu on the same request alone", async () => {
    await boot("main");
    const row = document.createElement("div");
    document.body.append(row);
    const opened = vi.fn();
    row.addEventListener("contextmenu", opened);
    row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    expect(opened).toHaveBeenCalledOnce();
  });
});
