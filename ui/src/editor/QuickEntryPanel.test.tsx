// @vitest-environment happy-dom
// The quick-entry panel's page against the real native side (bridge host with
// a real vimra.db): adding with Enter, and saves that take their time while
// the user goes on pressing keys or the panel is shown again. The start
// preset and the window's hiding are answered here.

import { act, cleanup, configure, fireEvent, render, waitFor } from "@testing-library/react";
import { EditorView } from "@codemirror/view";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startBridgeHost, type BridgeHost } from "../bridge/host";
import { fakeColorScheme, freshPage } from "../test/pageModules";
import { PASS, recordingTransport, type Override, type RecordingTransport } from "../test/recordingTransport";

const DB = "sqlite:vimra.db";
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });
let host: BridgeHost;
let transport: RecordingTransport;

beforeAll(async () => {
  host = await startBridgeHost();
  await host.transport("main").invoke("sql:load", { db: DB });
});
afterAll(() => host?.close());

const exec = (query: string) => host.transport("main").invoke("sql:execute", { db: DB, query, values: [] });
const titles = async () =>
  ((await host.transport("main").invoke("sql:select", { db: DB, query: "SELECT title FROM tasks ORDER BY created_at, title", values: [] })) as {
    title: string;
  }[]).map((r) => r.title);

beforeEach(async () => {
  for (const table of ["task_tags", "tags", "tasks", "headings", "projects", "change_queue"]) await exec(`DELETE FROM ${table}`);
  fakeColorScheme(false);
  document.documentElement.dataset.fonster = "quickentry";
});
afterEach(() => {
  cleanup();
  transport?.close();
});

/** A call held until the test lets it go; `arm` holds the next one. */
function holder() {
  let armed = false;
  let release: (() => void) | null = null;
  return {
    arm: () => (armed = true),
    get held() {
      return release !== null;
    },
    let: () => release!(),
    take: (pass: () => Promise<unknown>): unknown => {
      if (!armed) return PASS;
      armed = false;
      return new Promise<void>((resume) => (release = resume)).then(pass);
    },
  };
}

async function mount(overrides: Record<string, Override> = {}, heldEmit?: ReturnType<typeof holder>) {
  const inner = host.transport("quickentry");
  transport = recordingTransport(inner, { start_forval: () => null, close_panel: () => null, ...overrides });
  const page = heldEmit
    ? {
        ...transport,
        emit: (event: string, payload?: unknown) => {
          const answer = heldEmit.take(() => transport.emit(event, payload));
          return answer === PASS ? transport.emit(event, payload) : (answer as Promise<void>);
        },
      }
    : transport;
  await freshPage(page);
  const { default: QuickEntryPanel } = await import("./QuickEntryPanel");
  render(<QuickEntryPanel />);
  await waitFor(() => expect(document.querySelector(".panel .cm-content")).not.toBeNull());
}

const field = () => EditorView.findFromDOM(document.querySelector<HTMLElement>(".panel .cm-editor")!)!;
// The test environment reports selection changes at once, inside the field's
// own update, so the field is left before its text is changed; typed as if
// from outside the field, the change is the same.
const typeAll = (text: string) =>
  act(() => {
    field().contentDOM.blur();
    field().dispatch({ changes: { from: 0, to: field().state.doc.length, insert: text }, userEvent: "input.type" });
  });
const enter = () => act(() => void fireEvent.keyDown(field().contentDOM, { key: "Enter" }));
const closes = () => transport.commands().filter((c) => c === "close_panel").length;
const whenChip = () => document.querySelector(".panel-footer .chip-text")!.textContent;
/** The shell shows the panel again with a preset. */
const show = (nar: string | null) => act(() => host.transport("main").emit("panel-visas", { nar }));
const settle = () => act(() => new Promise((r) => setTimeout(r, 100)));

describe("saves that take their time", () => {
  it("Enter pressed again while the added task is being announced adds nothing more", async () => {
    const announce = holder();
    await mount({}, announce);
    typeAll("Köp mjölk");
    announce.arm();
    await enter();
    await waitFor(() => expect(announce.held).toBe(true));
    await enter();
    await settle();
    await act(async () => announce.let());
    await waitFor(() => expect(closes()).toBe(1));
    await settle();
    expect(await titles()).toEqual(["Köp mjölk"]);
  });

  it.each([
    ["a new line typed", "Ring mamma", "Ring mamma"],
    ["the added line left as it was", null, ""],
  ])("an add that ends after the panel was shown again for today (%s) clears only the added line and leaves the preset and the open panel", async (_, typed, left) => {
    // The new task's first write is held, as on a busy database.
    const write = holder();
    await mount({ "sql:batch": (args) => write.take(() => host.transport("quickentry").invoke("sql:batch", args)) });
    typeAll("Köp mjölk");
    write.arm();
    await enter();
    await waitFor(() => expect(write.held).toBe(true));

    // The shortcut hides the panel and opens it again for today.
    await show("today");
    await waitFor(() => expect(whenChip()).toBe("idag"));
    await settle();
    act(() => field().contentDOM.blur());
    if (typed !== null) typeAll(typed);
    await act(async () => write.let());
    await waitFor(async () => expect(await titles()).toEqual(["Köp mjölk"]));
    await settle();

    expect(field().state.doc.toString()).toBe(left);
    expect(whenChip()).toBe("idag");
    expect(closes()).toBe(0);
  });
});
