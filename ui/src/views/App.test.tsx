// @vitest-environment happy-dom
// The main window's root against the real native side (bridge host): the
// screens by sign-in status, the views and their counts, ticking, adding by
// key, the trash, project notes, and the close-to-tray question. The sign-in
// status and the sign-in itself are answered here (the host has no identity
// platform); everything else is the real database service.

import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startBridgeHost, type BridgeHost } from "../bridge/host";
import { fakeColorScheme, freshPage } from "../test/pageModules";
import { PASS, recordingTransport, type Override, type RecordingTransport } from "../test/recordingTransport";

const DB = "sqlite:vimra.db";
// Answers come from another process, which may be slow on a loaded machine.
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });
let host: BridgeHost;
let transport: RecordingTransport;
let unmount: () => void;

const SIGNED_IN = { signed_in: true, oid: "oid-1", name: "Anna Berg", email: "anna@example.com" };
const SIGNED_OUT = { signed_in: false, oid: "", name: "", email: "" };
let status: typeof SIGNED_IN = SIGNED_IN;
let signInAnswer: () => unknown = () => SIGNED_IN;

beforeAll(async () => {
  host = await startBridgeHost();
  await host.transport("main").invoke("sql:load", { db: DB });
});
afterAll(() => host?.close());

const exec = (query: string, values: unknown[] = []) => host.transport("main").invoke("sql:execute", { db: DB, query, values });
const select = async <T,>(query: string, values: unknown[] = []) =>
  (await host.transport("main").invoke("sql:select", { db: DB, query, values })) as T[];
const STAMP = "2026-01-01T08:00:00Z";
const addTask = (id: string, fields: Record<string, unknown> = {}) => {
  const row = { id, title: id, sort_index: `a${id}`, created_at: STAMP, updated_at: STAMP, when_type: "scheduled", when_date: today(), ...fields };
  const names = Object.keys(row);
  return exec(`INSERT INTO tasks (${names.join(", ")}) VALUES (${names.map((_, i) => `$${i + 1}`).join(", ")})`, Object.values(row));
};
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};
const hint = async () => (await select<{ value: string }>("SELECT value FROM settings WHERE key = 'hint.systemfaltet'"))[0]?.value ?? null;

async function mount(overrides: Record<string, Override> = {}) {
  transport = recordingTransport(host.transport("main"), {
    auth_status: () => status,
    sign_in: () => signInAnswer(),
    entra_config_path: () => "/home/anna/.local/share/se.vardekora.vimra/entra.json",
    ...overrides,
  });
  await freshPage(transport);
  const { default: App } = await import("./App");
  ({ unmount } = render(<App />));
}

beforeEach(async () => {
  for (const table of ["settings", "task_tags", "checklist_items", "attachments", "comments", "tasks", "headings", "projects", "areas", "filters", "tags", "change_queue"]) {
    await exec(`DELETE FROM ${table}`);
  }
  status = SIGNED_IN;
  signInAnswer = () => SIGNED_IN;
  fakeColorScheme(false);
  document.documentElement.dataset.fonster = "main";
});

afterEach(() => {
  unmount?.();
  document.body.innerHTML = "";
});

const viewRow = (label: string) => screen.getAllByRole("button").find((b) => b.classList.contains("view-row") && b.textContent?.includes(label))!;
const rowTitles = () => [...document.querySelectorAll(".task-row .task-title")].map((e) => e.textContent);
const press = (key: string, extra: Partial<KeyboardEventInit> = {}) => act(() => void fireEvent.keyDown(document.body, { key, ...extra }));

describe("the screens by sign-in status", () => {
  it("data of another account: the window says so, offers the rebuild, keeps the account and starts no sync", async () => {
    await exec("INSERT INTO settings (key, value, updated_at) VALUES ('konto.oid', 'oid-0', $1)", [STAMP]);
    await addTask("Förra kontots");
    await mount();
    const alert = await screen.findByText(/Den lokala datan tillhör ett annat konto/);
    expect(alert.textContent).toBe(
      "Den lokala datan tillhör ett annat konto än det som är inloggat. Ingenting synkas. " +
        "Bygg om databasen för att börja om med det här kontot.",
    );
    await waitFor(() => expect(transport.commands()).toContain("auth_status"));
    await new Promise((r) => setTimeout(r, 300));
    expect(transport.commands().filter((c) => c.startsWith("api_"))).toEqual([]);
    expect(await select("SELECT value FROM settings WHERE key = 'konto.oid'")).toEqual([{ value: "oid-0" }]);
    fireEvent.click(screen.getByRole("button", { name: "Bygg om databasen" }));
    await waitFor(() => expect(document.querySelector(".main-area h1")?.textContent).toBe("Om Vimra"));
  });

  it("the kept account written in other case is the same account: no notice", async () => {
    await exec("INSERT INTO settings (key, value, updated_at) VALUES ('konto.oid', 'OID-1', $1)", [STAMP]);
    await addTask("Mitt");
    await mount();
    await screen.findByText("Mitt");
    await new Promise((r) => setTimeout(r, 300));
    expect(screen.queryByText(/Den lokala datan tillhör ett annat konto/)).toBeNull();
  });

  it("a database with nothing synced is taken over by the account that signs in", async () => {
    await exec("INSERT INTO settings (key, value, updated_at) VALUES ('konto.oid', 'oid-0', $1)", [STAMP]);
    await mount();
    await waitFor(async () =>
      expect(await select("SELECT value FROM settings WHERE key = 'konto.oid'")).toEqual([{ value: "oid-1" }]),
    );
    expect(screen.queryByText(/Den lokala datan tillhör ett annat konto/)).toBeNull();
  });

  it("a start draws its first picture in its first render, from the reads begun as its script started", async () => {
    await addTask("Handla");
    transport = recordingTransport(host.transport("main"), { auth_status: () => status });
    await freshPage(transport);
    const reads = await import("./main/firstReads");
    reads.startFirstReads();
    await reads.readFirstPicture();
    const { default: App } = await import("./App");
    const drawn: string[] = [];
    const seen = new MutationObserver(() => drawn.push(document.querySelector(".main-area h1, main p")?.textContent ?? ""));
    seen.observe(document.body, { childList: true, subtree: true, characterData: true });
    ({ unmount } = render(<App />));
    // Drawn at once: the heading, the row and the count, with no waiting screen before them.
    expect(document.querySelector(".main-area h1")?.textContent).toBe("Idag");
    expect(rowTitles()).toEqual(["Handla"]);
    expect(viewRow("Idag").textContent).toContain("1");
    // The first load then takes over the same reads: no waiting screen comes after the picture either.
    await waitFor(() => expect(transport.commands()).toContain("auth_status"));
    await new Promise((r) => setTimeout(r, 300));
    seen.disconnect();
    expect(drawn.filter((text) => text !== "Idag")).toEqual([]);
    expect(rowTitles()).toEqual(["Handla"]);
  });

  it("opens on Idag with its rows and counts", async () => {
    await addTask("Handla");
    await addTask("Ringa", { deadline: "2020-01-01" });
    await addTask("Inkorgen", { when_type: "inbox", when_date: null });
    await mount();
    await screen.findByRole("heading", { name: "Idag" });
    await waitFor(() => expect(rowTitles()).toEqual(["Handla", "Ringa"]));
    const todayRow = viewRow("Idag");
    expect(todayRow.querySelector(".side-count")?.textContent).toBe("2");
    expect(todayRow.querySelector(".overdue-badge")?.textContent).toBe("1");
    // A count of 0 shows nothing; the inbox shows 1.
    expect(viewRow("Någon gång").querySelector(".side-count")?.textContent).toBe("");
    expect(viewRow("Inkorg").querySelector(".side-count")?.textContent).toBe("1");
  });

  it("signed out: the sign-in screen; a sign-in opens the layout", async () => {
    status = SIGNED_OUT;
    signInAnswer = () => {
      status = SIGNED_IN;
      return SIGNED_IN;
    };
    await mount();
    const button = await screen.findByRole("button", { name: "Logga in med Microsoft" });
    act(() => fireEvent.click(button));
    await screen.findByRole("heading", { name: "Idag" });
    await waitFor(async () =>
      expect(await select("SELECT key, value FROM settings WHERE key IN ('konto.oid', 'konto.namn') ORDER BY key")).toEqual([
        { key: "konto.namn", value: "Anna Berg" },
        { key: "konto.oid", value: "oid-1" },
      ]),
    );
  });

  it("a saved login the identity platform refuses after the start: the sign-in screen, whatever answer was still on its way", async () => {
    await addTask("Handla");
    // The first answer (the stored user) comes late, after the refusal.
    let answerFirst: (value: unknown) => void = () => {};
    let asked = 0;
    let refusedWith = "";
    await mount({
      auth_status: () => {
        asked += 1;
        return asked === 1 ? new Promise((resolve) => (answerFirst = resolve)) : { ...SIGNED_OUT, orsak: refusedWith };
      },
    });
    await waitFor(() => expect(asked).toBe(1));
    const reason = "Microsoft godtar inte längre den sparade inloggningen (invalid_grant). Logga in igen.";
    refusedWith = reason;
    await act(() => host.transport("main").emit("inloggning-nekad", SIGNED_OUT));
    await screen.findByRole("button", { name: "Logga in med Microsoft" });
    // The screen says why, until a sign-in is tried.
    expect((await screen.findByRole("alert")).textContent).toContain(reason);
    await act(async () => answerFirst(SIGNED_IN));
    await new Promise((r) => setTimeout(r, 100));
    expect(screen.getByRole("button", { name: "Logga in med Microsoft" })).toBeTruthy();
    expect(screen.queryByText("Handla")).toBeNull();
  });

  it("a sign-in no browser shows: the reason, and the address to copy while the wait goes on", async () => {
    status = SIGNED_OUT;
    let finish: (value: unknown) => void = () => {};
    signInAnswer = () => new Promise((resolve) => (finish = resolve));
    const copied: string[] = [];
    vi.spyOn(navigator.clipboard, "writeText").mockImplementation(async (text: string) => void copied.push(text));
    await mount();
    const signInButton = await screen.findByRole("button", { name: "Logga in med Microsoft" });
    act(() => fireEvent.click(signInButton));
    await screen.findByRole("button", { name: "Väntar på webbläsaren…" });
    const adress = "https://login.microsoftonline.com/t/oauth2/v2.0/authorize?state=s&code_challenge=c";
    const why = "Ingen webbläsare är vald som standard, så inloggningssidan kunde inte öppnas.";
    await act(() => host.transport("main").emit("inloggning-vantar", { adress, webblasare: why }));
    expect((await screen.findByRole("alert")).textContent).toBe(why);
    act(() => fireEvent.click(screen.getByRole("button", { name: "Kopiera adressen" })));
    await screen.findByRole("button", { name: "Adressen är kopierad" });
    expect(copied).toEqual([adress]);
    status = SIGNED_IN;
    await act(async () => finish(SIGNED_IN));
    await screen.findByRole("heading", { name: "Idag" });
  });

  it.each([
    ["adds the configuration file's path under an error", "Microsoft vägrade.\n\nFörsök igen.", true],
    ["shows no second path when the error names it", "Saknar /home/anna/.local/share/se.vardekora.vimra/entra.json", false],
  ])("%s", async (_, text, withHint) => {
    status = SIGNED_OUT;
    signInAnswer = () => {
      throw text;
    };
    await mount();
    const signInButton = await screen.findByRole("button", { name: "Logga in med Microsoft" });
    act(() => fireEvent.click(signInButton));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent?.startsWith(text)).toBe(true);
    expect(alert.textContent?.includes("Inställningsfil: ")).toBe(withHint);
    expect(screen.getByRole("button", { name: "Logga in med Microsoft" })).not.toHaveProperty("disabled", true);
  });
});

describe("commands", () => {
  it("a ticked task stays ticked for about two seconds, then leaves", async () => {
    await addTask("Handla");
    await addTask("Ringa");
    await mount();
    await waitFor(() => expect(rowTitles()).toEqual(["Handla", "Ringa"]));
    act(() => fireEvent.click(screen.getByRole("checkbox", { name: "Handla" })));
    await waitFor(() => expect(viewRow("Idag").querySelector(".side-count")?.textContent).toBe("1"));
    expect(rowTitles()).toEqual(["Handla", "Ringa"]);
    expect(document.querySelector(".task-row.completed")?.textContent).toContain("Handla");
    await waitFor(() => expect(rowTitles()).toEqual(["Ringa"]), { timeout: 5000 });
  });

  it("n adds a task and opens its card; Shift+N and Ctrl+n add none", async () => {
    await mount();
    await screen.findByRole("heading", { name: "Idag" });
    press("N", { shiftKey: true });
    press("n", { ctrlKey: true });
    press("n");
    await waitFor(() => expect(document.querySelector(".task-row-expanded")).not.toBeNull());
    expect(await select("SELECT when_type, when_date FROM tasks")).toEqual([{ when_type: "scheduled", when_date: today() }]);
    // Closing the card of the fresh, empty task discards it for good (the
    // card's code may come after its row opened).
    const done = await screen.findByRole("button", { name: /^Klar/ });
    act(() => fireEvent.click(done));
    await waitFor(async () => expect(await select("SELECT id FROM tasks")).toEqual([]));
  });

  it("a card's slow close does not close the card opened on another task meanwhile", async () => {
    await addTask("Handla");
    await addTask("Ringa");
    // The close's last write (blank checklist points) is held while armed, as behind a sync's writes.
    let held: (() => void) | null = null;
    let hold = false;
    await mount({
      "sql:select": (args) => {
        if (!hold || !String(args?.query).startsWith("SELECT id, title FROM checklist_items")) return PASS;
        hold = false;
        return new Promise<void>((resume) => (held = resume)).then(() => host.transport("main").invoke("sql:select", args));
      },
    });
    await waitFor(() => expect(rowTitles()).toEqual(["Handla", "Ringa"]));
    const row = (id: string) => document.querySelector<HTMLElement>(`.task-row[data-task="${id}"]`)!;
    const openCardOf = () => document.querySelector<HTMLElement>(".task-row-expanded")?.dataset.task;
    act(() => void fireEvent.doubleClick(row("Handla")));
    await waitFor(() => expect(document.querySelector(`.task-card[data-card="Handla"] .cm-content`)).not.toBeNull());
    // The outside-press watch starts one tick after the card opens.
    await act(() => new Promise((settle) => setTimeout(settle, 20)));

    hold = true;
    act(() => void fireEvent.pointerDown(row("Ringa")));
    await waitFor(() => expect(held).not.toBeNull());
    act(() => void fireEvent.doubleClick(row("Ringa")));
    await waitFor(() => expect(openCardOf()).toBe("Ringa"));
    const reads = transport.calls.length;
    await act(async () => held!());
    // The close ends with a reload of the list: its counts are read again.
    await waitFor(() => expect(transport.calls.slice(reads).some((c) => String(c.args?.query).includes("COUNT("))).toBe(true));
    await act(() => new Promise((settle) => setTimeout(settle, 200)));
    expect(openCardOf()).toBe("Ringa");
  });

  it("a card whose task is given a project in Idag stays open as it was, with its typed notes and title", async () => {
    await exec("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p1', 'Flytten', 'a0', $1, $1)", [STAMP]);
    await addTask("Ringa");
    await mount();
    await waitFor(() => expect(rowTitles()).toEqual(["Ringa"]));
    act(() => void fireEvent.doubleClick(document.querySelector<HTMLElement>('.task-row[data-task="Ringa"]')!));
    await waitFor(() => expect(document.querySelector(".task-card .notes-host .cm-content")).not.toBeNull());
    const card = document.querySelector(".task-card")!;
    const { EditorView } = await import("@codemirror/view");
    const field = (selector: string) => EditorView.findFromDOM(document.querySelector<HTMLElement>(`.task-card ${selector} .cm-editor`)!)!;
    const typeInto = (view: InstanceType<typeof EditorView>, text: string) =>
      act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: text }, userEvent: "input.type" }));
    typeInto(field(".card-title"), " imorgon");
    typeInto(field(".notes-host"), "Hyran");
    act(() => fireEvent.click(document.querySelectorAll(".task-card .card-footer .chip-button")[1]!));
    const choice = await waitFor(() => {
      const found = [...document.querySelectorAll(".popover .menu-item")].find((e) => e.textContent?.includes("Flytten"));
      expect(found).toBeDefined();
      return found!;
    });
    act(() => fireEvent.click(choice));
    await waitFor(() => expect(document.querySelectorAll(".task-card .card-footer .chip-text")[1]?.textContent).toBe("Flytten"));
    await act(() => new Promise((settle) => setTimeout(settle, 100)));
    expect(document.querySelector(".task-card")).toBe(card);
    expect([field(".card-title").state.doc.toString(), field(".notes-host").state.doc.toString()]).toEqual(["Ringa imorgon", "Hyran"]);
    // Closed, the typed date applies; the task leaves Idag for its project's day.
    act(() => fireEvent.click(screen.getByRole("button", { name: /^Klar/ })));
    const tomorrow = new Date();
    tomorrow.setDate(tomorrow.getDate() + 1);
    const day = `${tomorrow.getFullYear()}-${String(tomorrow.getMonth() + 1).padStart(2, "0")}-${String(tomorrow.getDate()).padStart(2, "0")}`;
    await waitFor(async () =>
      expect(await select("SELECT title, notes, project_id, when_date FROM tasks")).toEqual([{ title: "Ringa", notes: "Hyran", project_id: "p1", when_date: day }]),
    );
  });

  it("a secondary click opens the row's menu and selects the row; in the logbook it opens none", async () => {
    await addTask("Handla");
    await addTask("Klar", { completed_at: STAMP });
    await mount();
    await waitFor(() => expect(rowTitles()).toEqual(["Handla"]));
    const row = document.querySelector(".task-row")!;
    act(() => void fireEvent.contextMenu(row, { clientX: 40, clientY: 60 }));
    const someday = await screen.findByRole("menuitem", { name: "Någon gång" });
    expect(row.classList.contains("selected")).toBe(true);
    act(() => fireEvent.click(someday));
    await waitFor(() => expect(rowTitles()).toEqual([]));
    expect(document.querySelector(".context-menu")).toBeNull();
    expect(await select("SELECT when_type FROM tasks WHERE id = 'Handla'")).toEqual([{ when_type: "someday" }]);

    act(() => fireEvent.click(viewRow("Loggbok")));
    await waitFor(() => expect(rowTitles()).toEqual(["Klar"]));
    act(() => void fireEvent.contextMenu(document.querySelector(".task-row")!, { clientX: 40, clientY: 60 }));
    await new Promise((r) => setTimeout(r, 100));
    expect(document.querySelector(".context-menu")).toBeNull();
  });

  it("the arrows select and t plans the selected task for today", async () => {
    await addTask("Senare", { when_type: "anytime", when_date: null });
    await mount();
    await screen.findByRole("heading", { name: "Idag" });
    act(() => fireEvent.click(viewRow("När som helst")));
    await waitFor(() => expect(rowTitles()).toEqual(["Senare"]));
    press("ArrowDown");
    await waitFor(() => expect(document.querySelector(".task-row.selected")).not.toBeNull());
    press("t");
    await waitFor(() => expect(rowTitles()).toEqual([]));
    expect(await select("SELECT when_type, when_date FROM tasks")).toEqual([{ when_type: "scheduled", when_date: today() }]);
  });

  it("keys do nothing to a selected task that a reload has taken out of the list", async () => {
    await addTask("Boka", { when_type: "anytime", when_date: null });
    await addTask("Ringa", { when_type: "anytime", when_date: null });
    await mount();
    await screen.findByRole("heading", { name: "Idag" });
    act(() => fireEvent.click(viewRow("När som helst")));
    await waitFor(() => expect(rowTitles()).toEqual(["Boka", "Ringa"]));
    press("ArrowDown");
    await waitFor(() => expect(document.querySelector(".task-row.selected")?.textContent).toContain("Boka"));
    press("t");
    await waitFor(() => expect(rowTitles()).toEqual(["Ringa"]));
    expect(document.querySelector(".task-row.selected")).toBeNull();
    // No row is shown selected: these keys have nothing to act on.
    press("s");
    press("Delete", { ctrlKey: true });
    press("Enter");
    await act(() => new Promise((settle) => setTimeout(settle, 200)));
    expect(document.querySelector(".task-row-expanded")).toBeNull();
    expect(await select("SELECT id, when_type, when_date, deleted_at FROM tasks ORDER BY id")).toEqual([
      { id: "Boka", when_type: "scheduled", when_date: today(), deleted_at: null },
      { id: "Ringa", when_type: "anytime", when_date: null, deleted_at: null },
    ]);
    press("ArrowDown");
    await waitFor(() => expect(document.querySelector(".task-row.selected")?.textContent).toContain("Ringa"));
  });

  it.each([
    // As the Planner pass does with a task removed there.
    ["deleted for good", "DELETE FROM tasks WHERE id = 'Planerad'"],
    // As an import replacing the project's content, or another device, does.
    ["moved to the trash", `UPDATE tasks SET deleted_at = '${STAMP}' WHERE id = 'Planerad'`],
  ])("a task %s while its card is open: the card goes, and the keys work again", async (_, change) => {
    await addTask("Planerad");
    await mount();
    await waitFor(() => expect(rowTitles()).toEqual(["Planerad"]));
    press("ArrowDown");
    await waitFor(() => expect(document.querySelector(".task-row.selected")).not.toBeNull());
    press("Enter");
    await waitFor(() => expect(document.querySelector(".task-row-expanded")).not.toBeNull());
    await exec(change);
    await act(() => host.transport("main").emit("uppgift-tillagd"));
    await waitFor(() => expect(document.querySelector(".task-row-expanded")).toBeNull());
    expect(rowTitles()).toEqual([]);
    press("n");
    await waitFor(() => expect(document.querySelector(".task-row-expanded")).not.toBeNull());
    expect(await select("SELECT title FROM tasks WHERE deleted_at IS NULL")).toEqual([{ title: "" }]);
  });

  it("empties the trash after the question", async () => {
    await addTask("Borta", { deleted_at: STAMP });
    await mount();
    await screen.findByRole("heading", { name: "Idag" });
    act(() => fireEvent.click(viewRow("Papperskorg")));
    await screen.findByText("Borta");
    act(() => fireEvent.click(screen.getByRole("button", { name: "Töm papperskorgen" })));
    const dialog = await screen.findByRole("alertdialog", { name: "Töm papperskorgen?" });
    expect(dialog.textContent).toContain("1 post tas bort för gott, med bilagor och allt. Det går inte att ångra.");
    act(() => fireEvent.click(within(dialog).getByText("Töm")));
    await screen.findByText("Papperskorgen är tom.");
    expect(await select("SELECT id FROM tasks")).toEqual([]);
  });

  it("deletes a project after the question and restores it from the trash", async () => {
    await exec("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p1', 'Flytten', 'a0', $1, $1)", [STAMP]);
    await addTask("Packa", { project_id: "p1", when_type: "anytime", when_date: null });
    await mount();
    await screen.findByRole("heading", { name: "Idag" });
    const projectRow = await screen.findByRole("button", { name: /Flytten/ });
    act(() => fireEvent.click(projectRow));
    await screen.findByRole("heading", { name: "Flytten" });
    act(() => fireEvent.click(screen.getByRole("button", { name: "Ta bort projektet" })));
    const dialog = await screen.findByRole("alertdialog", { name: "Ta bort ”\u2068Flytten\u2069”?" });
    expect(dialog.textContent).toContain("1 uppgift följer med till Papperskorgen");
    act(() => fireEvent.click(within(dialog).getByText("Ta bort")));
    await screen.findByRole("heading", { name: "Idag" });
    act(() => fireEvent.click(viewRow("Papperskorg")));
    // The sidebar may still name the project until the load that follows the deletion has read it again.
    const row = await waitFor(() => {
      const found = [...document.querySelectorAll<HTMLElement>(".trash-row")].find((r) => r.textContent?.includes("Flytten"));
      if (!found) throw new Error("no trash row for the project");
      return found;
    });
    expect(row.textContent).toContain("1 uppgift");
    act(() => fireEvent.click(within(row).getByRole("button", { name: "Återställ" })));
    await screen.findByText("Papperskorgen är tom.");
    expect(await select("SELECT deleted_at FROM projects")).toEqual([{ deleted_at: null }]);
  });

  it("a project shown while another device trashes it, deleted here too, still comes back with its tasks", async () => {
    await exec("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p1', 'Flytten', 'a0', $1, $1)", [STAMP]);
    await addTask("Packa", { project_id: "p1", when_type: "anytime", when_date: null });
    await mount();
    await screen.findByRole("heading", { name: "Idag" });
    const projectRow = await screen.findByRole("button", { name: /Flytten/ });
    act(() => fireEvent.click(projectRow));
    await screen.findByRole("heading", { name: "Flytten" });
    // The other device's deletion arrives with a sync: one time for the project and its task.
    const there = "2026-01-02T09:00:00Z";
    await exec("UPDATE projects SET deleted_at = $1", [there]);
    await exec("UPDATE tasks SET deleted_at = $1", [there]);
    await act(() => host.transport("main").emit("uppgift-tillagd"));
    await waitFor(() => expect(document.querySelector('.project-row[data-project="p1"]')).toBeNull());
    act(() => fireEvent.click(screen.getByRole("button", { name: "Ta bort projektet" })));
    const dialog = await screen.findByRole("alertdialog", { name: "Ta bort ”\u2068Flytten\u2069”?" });
    act(() => fireEvent.click(within(dialog).getByText("Ta bort")));
    await screen.findByRole("heading", { name: "Idag" });
    act(() => fireEvent.click(viewRow("Papperskorg")));
    const row = await waitFor(() => {
      const found = [...document.querySelectorAll<HTMLElement>(".trash-row")].find((r) => r.textContent?.startsWith("Flytten"));
      expect(found).toBeDefined();
      return found!;
    });
    act(() => fireEvent.click(within(row).getByRole("button", { name: "Återställ" })));
    await screen.findByText("Papperskorgen är tom.");
    expect(await select("SELECT id, deleted_at FROM projects UNION ALL SELECT id, deleted_at FROM tasks")).toEqual([
      { id: "p1", deleted_at: null },
      { id: "Packa", deleted_at: null },
    ]);
  });

  it("typed project notes are saved when another view is chosen within the wait", async () => {
    await exec("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p1', 'Flytten', 'a0', $1, $1)", [STAMP]);
    await mount();
    await screen.findByRole("heading", { name: "Idag" });
    const projectRow = await screen.findByRole("button", { name: /Flytten/ });
    act(() => fireEvent.click(projectRow));
    const notes = await screen.findByRole("textbox", { name: "Anteckning" });
    expect(notes.closest(".project-notes")).not.toBeNull();
    const { EditorView } = await import("@codemirror/view");
    const editor = EditorView.findFromDOM(notes)!;
    act(() => editor.dispatch({ changes: { from: 0, insert: "Ring flyttfirman" }, userEvent: "input.type" }));
    act(() => fireEvent.click(viewRow("Inkorg")));
    await screen.findByRole("heading", { name: "Inkorg" });
    await waitFor(async () => expect(await select("SELECT notes FROM projects")).toEqual([{ notes: "Ring flyttfirman" }]));
  });

  it("notes typed while the project is read again stay, and are saved", async () => {
    await exec("INSERT INTO projects (id, name, notes, sort_index, created_at, updated_at) VALUES ('p1', 'Flytten', 'Ring', 'a0', $1, $1)", [STAMP]);
    // The project's own read is held while armed, as a slow answer would be.
    let held: (() => void) | null = null;
    let hold = false;
    await mount({
      "sql:select": (args) => {
        if (!hold || !String(args?.query).includes("WHERE p.id = $1")) return PASS;
        hold = false;
        return new Promise<void>((resume) => (held = resume)).then(() => host.transport("main").invoke("sql:select", args));
      },
    });
    await screen.findByRole("heading", { name: "Idag" });
    const projectRow = await screen.findByRole("button", { name: /Flytten/ });
    act(() => fireEvent.click(projectRow));
    const notes = await screen.findByRole("textbox", { name: "Anteckning" });
    const { EditorView } = await import("@codemirror/view");
    const editor = EditorView.findFromDOM(notes)!;
    await waitFor(() => expect(editor.state.doc.toString()).toBe("Ring"));

    hold = true;
    await act(() => host.transport("main").emit("uppgift-tillagd"));
    await waitFor(() => expect(held).not.toBeNull());
    act(() => editor.dispatch({ changes: { from: 4, insert: " flyttfirman" }, userEvent: "input.type" }));
    await act(async () => held!());
    await waitFor(() => expect(transport.calls.filter((c) => String(c.args?.query).includes("WHERE p.id = $1"))).toHaveLength(2));
    await act(() => new Promise((settle) => setTimeout(settle, 50)));
    expect(EditorView.findFromDOM(screen.getByRole("textbox", { name: "Anteckning" }))!.state.doc.toString()).toBe("Ring flyttfirman");
    await waitFor(async () => expect(await select("SELECT notes FROM projects")).toEqual([{ notes: "Ring flyttfirman" }]));
  });
});

describe("another page chosen while a read or a command is on its way", () => {
  /** The next read of one project is held while armed, as a slow answer would be. */
  async function mountHoldingProjectRead() {
    const hold = { armed: false, held: null as (() => void) | null };
    await mount({
      "sql:select": (args) => {
        if (!hold.armed || !String(args?.query).includes("WHERE p.id = $1")) return PASS;
        hold.armed = false;
        return new Promise<void>((resume) => (hold.held = resume)).then(() => host.transport("main").invoke("sql:select", args));
      },
    });
    return hold;
  }

  it("a new project made from another project's page: the name typed goes to the new project", async () => {
    await exec("INSERT INTO areas (id, name, sort_index, created_at, updated_at) VALUES ('a1', 'Hem', 'a0', $1, $1)", [STAMP]);
    await exec("INSERT INTO projects (id, name, area_id, sort_index, created_at, updated_at) VALUES ('p1', 'Flytten', 'a1', 'a0', $1, $1)", [STAMP]);
    const hold = await mountHoldingProjectRead();
    await screen.findByRole("heading", { name: "Idag" });
    const projectRow = await screen.findByRole("button", { name: /Flytten/ });
    act(() => fireEvent.click(projectRow));
    await screen.findByRole("heading", { name: "Flytten" });

    hold.armed = true;
    act(() => fireEvent.click(screen.getByRole("button", { name: "Nytt projekt i området" })));
    await waitFor(() => expect(hold.held).not.toBeNull());
    // Flytten's head (its name field, notes and delete button) is not offered
    // on the new project's page.
    expect(document.querySelector(".project-head")).toBeNull();
    await act(async () => hold.held!());
    const field = await screen.findByRole("textbox", { name: "Projektets namn" });
    act(() => void fireEvent.input(field, { target: { value: "Resa" } }));
    act(() => void fireEvent.blur(field));
    await screen.findByRole("heading", { name: "Resa" });
    expect(await select("SELECT name FROM projects ORDER BY name")).toEqual([{ name: "Flytten" }, { name: "Resa" }]);
  });

  it.each([
    { kind: "filter", table: "filters", page: ".filter-page", extra: ", query", values: ", 'status = öppen'" },
    { kind: "tag", table: "tags", page: ".tag-page", extra: "", values: "" },
  ])("a pinned $kind chosen while another's page is shown: that page goes while the chosen one is read", async ({ table, page, extra, values }) => {
    for (const [id, name, at] of [["x1", "Jobb", "a0"], ["x2", "Hemma", "a1"]]) {
      await exec(
        `INSERT INTO ${table} (id, name${extra}, favorite, sort_index, created_at, updated_at) VALUES ($1, $2${values}, 1, $3, $4, $4)`,
        [id, name, at, STAMP],
      );
    }
    const hold = { armed: false, held: null as (() => void) | null };
    await mount({
      "sql:select": (args) => {
        if (!hold.armed || args?.query !== `SELECT * FROM ${table} WHERE id = $1`) return PASS;
        hold.armed = false;
        return new Promise<void>((resume) => (hold.held = resume)).then(() => host.transport("main").invoke("sql:select", args));
      },
    });
    await screen.findByRole("heading", { name: "Idag" });
    const sideRow = async (name: string) => (await screen.findAllByRole("button", { name })).find((b) => b.classList.contains("side-row"))!;
    const jobb = await sideRow("Jobb");
    act(() => fireEvent.click(jobb));
    await waitFor(() => expect(document.querySelector(page)?.textContent).toContain("Jobb"));

    hold.armed = true;
    const hemma = await sideRow("Hemma");
    act(() => fireEvent.click(hemma));
    await waitFor(() => expect(hold.held).not.toBeNull());
    // Jobb's name, query and delete button are not offered on Hemma's page.
    expect(document.querySelector(page)).toBeNull();
    await act(async () => hold.held!());
    await waitFor(() => expect(document.querySelector(page)?.textContent).toContain("Hemma"));
  });

  it("a task added by key while another view is chosen: its card opens on no other page, and the empty task is not left behind", async () => {
    const hold = { armed: false, held: null as (() => void) | null };
    await mount({
      "sql:batch": (args) => {
        const statements = (args?.statements ?? []) as { query: string }[];
        if (!hold.armed || !statements.some((s) => s.query.includes("INSERT INTO tasks"))) return PASS;
        hold.armed = false;
        return new Promise<void>((resume) => (hold.held = resume)).then(() => host.transport("main").invoke("sql:batch", args));
      },
    });
    await screen.findByRole("heading", { name: "Idag" });
    hold.armed = true;
    press("n");
    await waitFor(() => expect(hold.held).not.toBeNull());
    act(() => fireEvent.click(viewRow("Inkorg")));
    await screen.findByRole("heading", { name: "Inkorg" });
    await act(async () => hold.held!());
    await act(() => new Promise((settle) => setTimeout(settle, 200)));
    // A later reload of the inbox brings no card of the task in either.
    await act(() => host.transport("main").emit("uppgift-tillagd"));
    await act(() => new Promise((settle) => setTimeout(settle, 200)));
    expect(document.querySelector(".task-row-expanded")).toBeNull();
    expect(rowTitles()).toEqual([]);
    expect(await select("SELECT id FROM tasks")).toEqual([]);
  });
});

describe("drag and drop onto the sidebar", () => {
  const insert = (table: string, id: string, name: string, extra: Record<string, unknown> = {}) => {
    const row = { id, name, sort_index: `a${id}`, created_at: STAMP, updated_at: STAMP, ...extra };
    const names = Object.keys(row);
    return exec(`INSERT INTO ${table} (${names.join(", ")}) VALUES (${names.map((_, i) => `$${i + 1}`).join(", ")})`, Object.values(row));
  };

  it.each([
    {
      case: "a project over an area that another device deletes meanwhile",
      setUp: async () => {
        await insert("areas", "hem", "Hem");
        await insert("projects", "resa", "Resa");
      },
      dragged: () => document.querySelector<HTMLElement>('.project-row[data-project="resa"]')!,
      target: () => document.querySelector<HTMLElement>('.area-block[data-area="hem"] .area-row'),
      removed: "UPDATE areas SET deleted_at = $1 WHERE id = 'hem'",
      stored: "SELECT id, area_id AS home FROM projects",
      kept: [{ id: "resa", home: null }],
    },
    {
      case: "a task over a project that another device deletes meanwhile",
      setUp: async () => {
        await insert("projects", "resa", "Resa");
        await addTask("Packa");
      },
      dragged: () => document.querySelector<HTMLElement>('.task-row[data-task="Packa"]')!,
      target: () => document.querySelector<HTMLElement>('.project-row[data-project="resa"]'),
      removed: "UPDATE projects SET deleted_at = $1 WHERE id = 'resa'",
      stored: "SELECT id, project_id AS home FROM tasks",
      kept: [{ id: "Packa", home: null }],
    },
  ])("$case: the drop that follows moves nothing there", async ({ setUp, dragged, target, removed, stored, kept }) => {
    await setUp();
    await mount();
    await screen.findByRole("heading", { name: "Idag" });
    await waitFor(() => expect(target()).not.toBeNull());
    act(() => void fireEvent.dragStart(dragged()));
    act(() => void fireEvent.dragOver(target()!));
    await waitFor(() => expect(target()!.classList.contains("drop-into")).toBe(true));
    // The row goes with the reload that follows the other device's change;
    // the pointer is over the list by then, where the last target stays.
    await exec(removed, [STAMP]);
    await act(() => host.transport("main").emit("uppgift-tillagd"));
    await waitFor(() => expect(target()).toBeNull());
    act(() => void fireEvent.drop(document.querySelector(".main-area")!));
    await act(() => new Promise((settle) => setTimeout(settle, 200)));
    expect(await select(stored)).toEqual(kept);
    expect(document.querySelector(".error-line")).toBeNull();
  });
});

describe("the Todoist import on a project page", () => {
  it("an import still running when another project is chosen reports on its own project's page", async () => {
    for (const [id, name, at] of [["p1", "Flytten", "a0"], ["p2", "Hem", "a1"]]) {
      await exec("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ($1, $2, $3, $4, $4)", [id, name, at, STAMP]);
    }
    // The import's file download is held until the other project is shown.
    let held: (() => void) | null = null;
    await mount({
      save_attachment_url: () =>
        new Promise<void>((resume) => (held = resume)).then(() => {
          throw "Nedladdningen misslyckades: HTTP 401";
        }),
    });
    await screen.findByRole("heading", { name: "Idag" });
    const openProject = async (name: string) => {
      const row = await screen.findByRole("button", { name: new RegExp(name) });
      act(() => fireEvent.click(row));
      await screen.findByRole("heading", { name });
    };
    await openProject("Flytten");
    const input = (await waitFor(() => screen.getByTestId("todoist-fil"))) as HTMLInputElement;
    const csv =
      "TYPE,CONTENT,INDENT\ntask,Ett,1\n" +
      'note,"[[file {""file_name"":""a.txt"",""file_url"":""https://files.todoist.com/a.txt""}]]",\n';
    Object.defineProperty(input, "files", { value: [new File([csv], "Flytten.csv", { type: "text/csv" })], configurable: true });
    await act(async () => void fireEvent.change(input));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Importera" }));
    await waitFor(() => expect(held).not.toBeNull());

    await openProject("Hem");
    await act(async () => held!());
    await waitFor(async () => expect(await select("SELECT title FROM tasks WHERE project_id = 'p1'")).toEqual([{ title: "Ett" }]));
    await act(() => new Promise((settle) => setTimeout(settle, 100)));
    expect(screen.queryByText(/^Importerade/)).toBeNull();

    await openProject("Flytten");
    expect(await screen.findByText(/^Importerade 1 uppgift, 1 kommentar från \u2068Flytten\u2069\.$/)).toBeTruthy();
  });
});

describe("the Todoist import replacing an open card's task", () => {
  it("closes the card of the task it moved to the trash", async () => {
    await exec("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p1', 'Flytten', 'a0', $1, $1)", [STAMP]);
    await addTask("Gammal", { project_id: "p1", when_type: "anytime", when_date: null });
    await mount();
    const projectRow = await screen.findByRole("button", { name: /Flytten/ });
    act(() => fireEvent.click(projectRow));
    await screen.findByRole("heading", { name: "Flytten" });
    await waitFor(() => expect(rowTitles()).toEqual(["Gammal"]));
    press("ArrowDown");
    await waitFor(() => expect(document.querySelector(".task-row.selected")).not.toBeNull());
    press("Enter");
    await waitFor(() => expect(document.querySelector(".task-row-expanded")).not.toBeNull());

    const input = (await waitFor(() => screen.getByTestId("todoist-fil"))) as HTMLInputElement;
    Object.defineProperty(input, "files", { value: [new File(["TYPE,CONTENT\ntask,Ny\n"], "Flytten.csv")], configurable: true });
    await act(async () => void fireEvent.change(input));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Importera" }));

    await waitFor(() => expect(rowTitles()).toEqual(["Ny"]));
    expect(document.querySelector(".task-row-expanded")).toBeNull();
    expect(await select("SELECT deleted_at IS NOT NULL AS trashed FROM tasks WHERE id = 'Gammal'")).toEqual([{ trashed: 1 }]);
  });
});

describe("closing the main window", () => {
  /** The shell reports that the user closed the main window. */
  const closeWindow = (payload: unknown = { ikon_syns: true }) => act(() => host.transport("main").emit("stang-till-systemfaltet", payload));
  const hidden = () => transport.commands().filter((c) => c === "hide_main_window").length;

  it.each([
    ["a tray host shows the icon", { ikon_syns: true }, "Stäng till systemfältet?", "Ikonen nere till höger tar dig tillbaka."],
    ["the shell says nothing of the icon", null, "Stäng till systemfältet?", "Ikonen nere till höger tar dig tillbaka."],
    ["no tray host shows the icon", { ikon_syns: false }, "Stäng fönstret?", "så fönstret tar du fram genom att starta Vimra igen."],
  ])("asks first, saying how to get back (%s); declining keeps the window", async (_, payload, title, way) => {
    await mount();
    await screen.findByRole("heading", { name: "Idag" });
    await closeWindow(payload);
    const dialog = await screen.findByRole("alertdialog", { name: title });
    expect(dialog.textContent).toContain(way);
    expect(dialog.textContent).toContain("Avsluta helt gör du i menyn under ditt namn.");
    expect(screen.getAllByRole("button").filter((b) => dialog.contains(b)).map((b) => b.textContent)).toEqual(["Avbryt", "Stäng"]);
    await waitFor(() => expect(document.activeElement?.textContent).toBe("Avbryt"));
    act(() => fireEvent.keyDown(document.activeElement!, { key: "Escape" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(hidden()).toBe(0);
    expect(await hint()).toBeNull();
  });

  it("once agreed, hides now and at every later close without asking", async () => {
    await mount();
    await screen.findByRole("heading", { name: "Idag" });
    await closeWindow();
    const dialog = await screen.findByRole("alertdialog");
    act(() => fireEvent.click(within(dialog).getByText("Stäng")));
    await waitFor(() => expect(hidden()).toBe(1));
    expect(await hint()).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    await closeWindow();
    await waitFor(() => expect(hidden()).toBe(2));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("on the sign-in screen hides without asking", async () => {
    status = SIGNED_OUT;
    await mount();
    await screen.findByRole("button", { name: "Logga in med Microsoft" });
    await closeWindow();
    await waitFor(() => expect(hidden()).toBe(1));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});

describe("the colour mode", () => {
  it("shows the current mode in the settings and stores a new choice", async () => {
    await mount();
    await screen.findByRole("heading", { name: "Idag" });
    const { initTheme } = await import("../settings/theme");
    await act(() => initTheme());
    act(() => fireEvent.click(screen.getByRole("button", { name: /Anna/ })));
    const settingsEntry = await screen.findByRole("menuitem", { name: "Inställningar" });
    act(() => fireEvent.click(settingsEntry));
    await screen.findByRole("heading", { name: "Inställningar" });
    const checked = () => screen.getAllByRole("radio").filter((r) => r.getAttribute("aria-checked") === "true")[0]?.textContent;
    expect(checked()).toBe("Följ datorn");
    act(() => fireEvent.click(screen.getByRole("radio", { name: "Mörkt" })));
    expect(checked()).toBe("Mörkt");
    expect(document.documentElement.dataset.theme).toBe("dark");
    await waitFor(async () => expect(await select("SELECT value FROM settings WHERE key = 'ui.farglage'")).toEqual([{ value: "dark" }]));
  });
});

describe("the release notes at start", () => {
  const seenVersion = async () =>
    (await select<{ value: string }>("SELECT value FROM settings WHERE key = 'uppdatering.sedd-version'"))[0]?.value ?? null;

  async function mountApp() {
    await mount({ is_test_instance: () => true });
    await screen.findByRole("heading", { name: "Idag" });
  }

  it("after an update the unseen notes show once; Klart records the running version", async () => {
    await exec("INSERT INTO settings (key, value, updated_at) VALUES ('uppdatering.sedd-version', '1.4.0', 'x')");
    await mountApp();
    const dialog = await screen.findByRole("dialog", { name: "Nytt i 2.0.0" });
    expect(within(dialog).getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual(["2.0.0 2026-08-16", "1.5.0 2026-08-15"]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Klart" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(async () => expect(await seenVersion()).toBe("2.0.0"));
  });

  it("a first start shows no dialog and records the running version as seen", async () => {
    await mountApp();
    await waitFor(async () => expect(await seenVersion()).toBe("2.0.0"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
