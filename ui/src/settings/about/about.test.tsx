// @vitest-environment happy-dom
// The about view and the what's-new dialog against the real native side
// (bridge host): settings, log, diagnostics, the database and the updater's
// installation are real. The host runs as the installed program, so its test
// instance answer, whether it looks for updates, and the update host's offer
// are given here.

import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startBridgeHost, type BridgeHost } from "../../bridge/host";
import { freshPage } from "../../test/pageModules";
import { PASS, recordingTransport, type Override, type RecordingTransport } from "../../test/recordingTransport";
import { RELEASE_NOTES, type ReleaseNote } from "../releaseNotes";

configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });

const DB = "sqlite:vimra.db";
const OFFER = { version: "2.1.0", current_version: "2.0.0", date: null, notes: null };
let host: BridgeHost;
let transport: RecordingTransport;
let unmount = () => {};

beforeAll(async () => {
  host = await startBridgeHost();
  await host.transport("main").invoke("sql:load", { db: DB });
});
afterAll(() => host?.close());

const exec = (query: string, values: unknown[] = []) => host.transport("main").invoke("sql:execute", { db: DB, query, values });
const setting = async (key: string) =>
  ((await host.transport("main").invoke("sql:select", { db: DB, query: "SELECT value FROM settings WHERE key = $1", values: [key] })) as { value: string }[])[0]?.value ?? null;

beforeEach(async () => {
  for (const method of ["debug", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  for (const table of ["settings", "tasks", "change_queue", "app_log"]) await exec(`DELETE FROM ${table}`);
});
afterEach(() => {
  unmount();
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

async function openAbout(overrides: Record<string, Override> = {}) {
  const onChanged = vi.fn();
  transport = recordingTransport(host.transport("main"), {
    is_test_instance: () => false,
    no_update_checks: () => null,
    "updater:check": () => OFFER,
    ...overrides,
  });
  await freshPage(transport);
  const { default: AboutView } = await import("./AboutView");
  ({ unmount } = render(<AboutView onChanged={onChanged} />));
  await screen.findByRole("heading", { name: "Om Vimra" });
  return onChanged;
}

const section = (name: string) => screen.getByRole("region", { name });
const checks = () => transport.commands().filter((cmd) => cmd === "updater:check").length;

describe("the version", () => {
  it.each<[what: string, answer: Override, row: string, note: string]>([
    ["a listed build", () => PASS, "Version 2.0.0", "Släppt 2026-08-16."],
    ["a build newer than its notes", () => "2.3.0", "Version 2.3.0", "Det här bygget står inte i historiken nedan."],
    [
      "a version that cannot be read",
      () => {
        throw "borta";
      },
      "Version …",
      "Det här bygget står inte i historiken nedan.",
    ],
  ])("%s", async (_what, answer, row, note) => {
    await openAbout({ "app:version": answer });
    await screen.findByText(note);
    expect(screen.getByText(row)).toBeTruthy();
  });
});

describe("the update pane", () => {
  it("a test instance shows only its own row; the other sections are there", async () => {
    await openAbout({ is_test_instance: () => true });
    await screen.findByText("Testinstansen uppdaterar sig inte");
    const pane = section("Uppdateringar");
    expect(within(pane).queryByRole("switch")).toBeNull();
    expect(within(pane).queryByRole("button")).toBeNull();
    expect(section("Versionshistorik")).toBeTruthy();
    expect(section("Felsökning")).toBeTruthy();
    expect(checks()).toBe(0);
  });

  it("a program that looks for no updates says why in place of the pane, and asks no one", async () => {
    const reason = "Vimra är installerat för hela datorn och uppdateras genom systemets pakethanterare.";
    await openAbout({ no_update_checks: () => reason });
    await screen.findByText(reason);
    const pane = section("Uppdateringar");
    expect(within(pane).getByText("Vimra letar inte efter uppdateringar")).toBeTruthy();
    expect(within(pane).queryByRole("switch")).toBeNull();
    expect(within(pane).queryByRole("button")).toBeNull();
    expect(checks()).toBe(0);
  });

  it("with automatic checks off, opening checks nothing; Leta nu finds the offer and offers the installation", async () => {
    await exec("INSERT INTO settings (key, value, updated_at) VALUES ('uppdatering.automatisk', '0', 'x')");
    await openAbout();
    const pane = section("Uppdateringar");
    await waitFor(() => expect(within(pane).getByRole("switch").getAttribute("aria-checked")).toBe("false"));
    expect(within(pane).getByText("Frågar servern direkt, oavsett om automatiken är påslagen eller inte.")).toBeTruthy();
    expect(checks()).toBe(0);
    fireEvent.click(within(pane).getByRole("button", { name: "Leta nu" }));
    await within(pane).findByText("Version 2.1.0 finns att hämta.");
    expect(within(pane).getByRole("button", { name: "Installera och starta om" })).toBeTruthy();
    expect(checks()).toBe(1);
  });

  it("with automatic checks on and an update waiting, it opens offering it", async () => {
    await openAbout();
    const pane = section("Uppdateringar");
    await within(pane).findByText("Version 2.1.0 finns att hämta.");
    expect(within(pane).queryByRole("button", { name: "Leta nu" })).toBeNull();
    expect(within(pane).getByRole("switch").getAttribute("aria-checked")).toBe("true");
  });

  it("nothing newer: the status says so after Leta nu; the switch stores the setting without a check", async () => {
    await openAbout({ "updater:check": () => null });
    const pane = section("Uppdateringar");
    await within(pane).findByText("Ingen nyare version finns.");
    const before = checks();
    fireEvent.click(within(pane).getByRole("switch"));
    await waitFor(async () => expect(await setting("uppdatering.automatisk")).toBe("0"));
    expect(checks()).toBe(before);
  });

  it("a failed installation shows its text and keeps the offer", async () => {
    await openAbout();
    const pane = section("Uppdateringar");
    fireEvent.click(await within(pane).findByRole("button", { name: "Installera och starta om" }));
    const line = await screen.findByRole("alert");
    expect(line.textContent).toMatch(/^Uppdateringen gick inte att installera: .+/);
    expect(within(pane).getByRole("button", { name: "Installera och starta om" })).toHaveProperty("disabled", false);
    expect(transport.commands()).not.toContain("process:restart");
  });
});

describe("the version history", () => {
  it("lists every entry with only the newest open; a header opens and closes its entry alone", async () => {
    await openAbout();
    const history = section("Versionshistorik");
    const headers = within(history).getAllByRole("button");
    expect(headers.map((h) => h.textContent)).toEqual(RELEASE_NOTES.map((n) => `${n.version}${n.datum}`));
    expect(headers.map((h) => h.getAttribute("aria-expanded"))).toEqual(["true", ...Array(6).fill("false")]);
    fireEvent.click(headers[5]!);
    expect(headers[5]!.getAttribute("aria-expanded")).toBe("true");
    expect(within(history).getAllByRole("heading", { level: 4 }).map((h) => h.textContent)).toEqual([
      "Nytt", "Rättat", "Under ytan", "Nytt", "Rättat", "Under ytan",
    ]);
    fireEvent.click(headers[0]!);
    expect(headers.map((h) => h.getAttribute("aria-expanded"))).toEqual(["false", ...Array(4).fill("false"), "true", "false"]);
  });
});

describe("the troubleshooting panel", () => {
  it("shows the facts; without a backend service there is nothing to rebuild from", async () => {
    await openAbout();
    const panel = section("Felsökning");
    await within(panel).findByText("Väntar på att skickas");
    expect(within(panel).getAllByRole("term")).toHaveLength(18);
    expect(within(panel).getByText("Synken mot Vimra egen server är inte uppsatt på den här datorn. Utan den finns det ingenting att bygga upp databasen ur igen.")).toBeTruthy();
    expect(within(panel).queryByRole("button", { name: "Bygg om" })).toBeNull();
  });

  it("Kopiera copies the shown rows as text and then says so", async () => {
    await openAbout();
    const panel = section("Felsökning");
    await within(panel).findByText("Väntar på att skickas");
    fireEvent.click(within(panel).getByRole("button", { name: "Kopiera" }));
    await within(panel).findByRole("button", { name: "Kopierat" });
    const copied = await navigator.clipboard.readText();
    const lines = copied.split("\n");
    expect(lines).toHaveLength(18);
    expect(lines[10]).toBe("Väntar på att skickas  0 ändringar");
    expect(lines[0]).toBe(`Version${" ".repeat(16)}2.0.0`);
  });

  it("Läs om reads the facts again", async () => {
    await openAbout();
    const panel = section("Felsökning");
    await within(panel).findByText("0 ändringar");
    await exec("INSERT INTO change_queue (change_id, entity_type, entity_id, field, value, occurred_at) VALUES ('c1', 'task', 't1', 'title', 'x', 'x')");
    fireEvent.click(within(panel).getByRole("button", { name: "Läs om" }));
    await within(panel).findByText("1 ändring");
  });

  it("a refused rebuild shows why under the heading, deletes nothing and reads nothing again", async () => {
    // A task without a name whose creation is queued: it is held back, so nothing can be sent.
    await exec("INSERT INTO tasks (id, title, sort_index, created_at, updated_at) VALUES ('t9', '', 'a0', 'x', 'x')");
    await exec("INSERT INTO change_queue (change_id, entity_type, entity_id, field, value, occurred_at) VALUES ('c9', 'task', 't9', 'created', '1', 'x')");
    const onChanged = await openAbout({ api_configured: () => true });
    const panel = section("Felsökning");
    await within(panel).findByText("1 ändring");
    const reads = () => transport.commands().filter((cmd) => cmd === "felsokningsinfo").length;
    const readsBefore = reads();
    fireEvent.click(await within(panel).findByRole("button", { name: "Bygg om" }));
    const dialog = await screen.findByRole("alertdialog", { name: "Bygg om databasen?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Bygg om" }));
    const line = await screen.findByRole("alert");
    expect(line.textContent).toBe(
      "1 ändring hör till en uppgift som ännu inte fått ett namn. Databasen lämnas orörd — ge uppgiften ett namn eller kasta den, och försök igen.",
    );
    await waitFor(() => expect(within(panel).getByRole("button", { name: "Bygg om" })).toHaveProperty("disabled", false));
    expect(reads()).toBe(readsBefore);
    expect(onChanged).toHaveBeenCalledTimes(1);
    const left = (await host.transport("main").invoke("sql:select", { db: DB, query: "SELECT id FROM tasks", values: [] })) as unknown[];
    expect(left).toHaveLength(1);
  });

  it("a question answered no does nothing", async () => {
    await exec("INSERT INTO tasks (id, title, sort_index, created_at, updated_at) VALUES ('t1', 'Kvar', 'a0', 'x', 'x')");
    const onChanged = await openAbout({ api_configured: () => true });
    const panel = section("Felsökning");
    fireEvent.click(await within(panel).findByRole("button", { name: "Bygg om" }));
    const dialog = await screen.findByRole("alertdialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Avbryt" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(onChanged).not.toHaveBeenCalled();
    expect(transport.commands()).not.toContain("purge_attachments");
  });
});

describe("the what's-new dialog", () => {
  const notes = (...versions: string[]) => versions.map((v) => RELEASE_NOTES.find((n) => n.version === v)!) as ReleaseNote[];

  async function show(releases: ReleaseNote[]) {
    const { default: WhatsNewDialog } = await import("./WhatsNewDialog");
    const onClose = vi.fn();
    ({ unmount } = render(<WhatsNewDialog releases={releases} onClose={onClose} />));
    return onClose;
  }

  it("several versions: one dialog under the newest title, each with its heading, Klart in focus", async () => {
    await show(notes("2.0.0", "1.5.0", "1.4.0"));
    const dialog = screen.getByRole("dialog", { name: "Nytt i 2.0.0" });
    expect(within(dialog).getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual([
      "2.0.0 2026-08-16", "1.5.0 2026-08-15", "1.4.0 2026-08-15",
    ]);
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Klart" }));
  });

  it("one version: no version heading", async () => {
    await show(notes("1.5.0"));
    const dialog = screen.getByRole("dialog", { name: "Nytt i 1.5.0" });
    expect(within(dialog).queryAllByRole("heading", { level: 3 })).toEqual([]);
    expect(within(dialog).getAllByRole("heading", { level: 4 }).map((h) => h.textContent)).toEqual(["Nytt"]);
  });

  it("an empty list shows nothing", async () => {
    await show([]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each<[what: string, act: (dialog: HTMLElement) => void, closes: boolean]>([
    ["Klart", (d) => fireEvent.click(within(d).getByRole("button", { name: "Klart" })), true],
    ["Escape", (d) => fireEvent.keyDown(within(d).getByRole("button", { name: "Klart" }), { key: "Escape" }), true],
    ["a press on the backdrop", (d) => fireEvent.pointerDown(d.parentElement!), true],
    ["a press inside the box", (d) => fireEvent.pointerDown(d), false],
    ["Escape outside the dialog", () => fireEvent.keyDown(document.body, { key: "Escape" }), false],
  ])("%s", async (_what, press, closes) => {
    const onClose = await show(notes("2.0.0"));
    act(() => press(screen.getByRole("dialog")));
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});
