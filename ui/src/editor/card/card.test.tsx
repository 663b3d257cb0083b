// @vitest-environment happy-dom
// The task card and the row's context menu on the real store (bridge host
// with a real vimra.db): what is written while the card is open, what the
// close writes and hands on, and what the footer's chips show before that.

import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { EditorView } from "@codemirror/view";
import { useCallback, useEffect, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeColorScheme } from "../../test/pageModules";
import { item, link, rows, sql, tag, task, TODAY, useStoreHost } from "../../test/storeRows";
import { loadTask, type TaskProjection } from "../../store/views";
import { TaskCard } from "./TaskCard";
import { TaskCardMenu } from "./TaskCardMenu";
import { whenLabel, type WhenType } from "../pickers/whenLabel";
import type { CardReading } from "./cardRules";
import { applyTitlePhrases } from "./titlePhrases";

configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });
useStoreHost();
beforeEach(() => {
  fakeColorScheme(true);
});
afterEach(cleanup);

const TOMORROW = "2026-05-14";

interface Owner {
  closed: { title: string; literal: string[] }[];
  /** How the card read each closed title. */
  readings: CardReading[];
  changed: number;
  trashed: number;
  /** Reads the task again, as the main window does after a sync pass. */
  renew?: () => Promise<void>;
}

/** The card as the main window holds it: the task read again after every change. */
function Holder({ id, owner }: { id: string; owner: Owner }) {
  const [current, setCurrent] = useState<TaskProjection | null>(null);
  const [open, setOpen] = useState(true);
  const reload = useCallback(async () => setCurrent(await loadTask(id)), [id]);
  owner.renew = reload;
  useEffect(() => {
    void reload();
  }, [reload]);
  if (!current || !open) return null;
  return (
    <TaskCard
      task={current}
      todayIso={TODAY}
      onToggle={() => {}}
      onChanged={() => {
        owner.changed++;
        void reload();
      }}
      onClose={(title, literal, reading) => {
        owner.closed.push({ title, literal });
        owner.readings.push(reading);
        setOpen(false);
      }}
      onTrash={() => owner.trashed++}
    />
  );
}

async function openCard(id: string) {
  const owner: Owner = { closed: [], readings: [], changed: 0, trashed: 0 };
  const view = render(<Holder id={id} owner={owner} />);
  await waitFor(() => expect(document.querySelector(".task-card .card-title .cm-content")).not.toBeNull());
  // The outside-press watch starts one tick after the card opens.
  await act(() => new Promise((r) => setTimeout(r, 10)));
  return { owner, unmount: view.unmount };
}

const editor = (selector: string) => EditorView.findFromDOM(document.querySelector<HTMLElement>(selector)!)!;
const titleField = () => editor(".task-card .card-title .cm-editor");
const notesField = () => editor(".task-card .notes-host .cm-editor");

function typeAtEnd(view: EditorView, text: string) {
  act(() => {
    const end = view.state.doc.length;
    view.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length }, userEvent: "input.type" });
  });
}

/** Types at the end of the title; the footer's chips read it in the following frame. */
async function typeInTitle(text: string) {
  typeAtEnd(titleField(), text);
  await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
}

function replaceAll(view: EditorView, text: string) {
  act(() => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, userEvent: "input.type" }));
}

const whenChip = () => document.querySelector(".card-footer .chip-button .chip-text")!.textContent;
const stored = async (id: string) =>
  (await rows<{ title: string; notes: string; when_type: string; when_date: string | null; repeat_rule: string | null }>(
    "SELECT title, notes, when_type, when_date, repeat_rule FROM tasks WHERE id = $1",
    [id],
  ))[0]!;
const queuedFields = async (id: string) =>
  (await rows<{ field: string }>("SELECT field FROM change_queue WHERE entity_type = 'task' AND entity_id = $1 ORDER BY seq", [id])).map(
    (r) => r.field,
  );
/** The owner's part of the close, as the main window does it. */
const applyClosed = (owner: Owner) => applyTitlePhrases("T1", owner.closed[0]!.title, owner.closed[0]!.literal, owner.readings[0]!, TODAY);
const pressDone = () => act(() => fireEvent.click(screen.getByRole("button", { name: /^Klar \(/ })));

describe("the title's phrases", () => {
  it("typing imorgon shows tomorrow at once and writes nothing until the close, which hands the title on", async () => {
    await task("T1", { title: "Ring Anna", when_type: "anytime" });
    const { owner } = await openCard("T1");
    expect(whenChip()).toBe("När som helst");
    await typeInTitle(" imorgon");
    expect(whenChip()).toBe("imorgon");
    expect(await stored("T1")).toMatchObject({ title: "Ring Anna", when_type: "anytime" });
    expect(await queuedFields("T1")).toEqual([]);

    pressDone();
    await waitFor(() => expect(owner.closed).toEqual([{ title: "Ring Anna imorgon", literal: [] }]));
    // The card writes the text as typed; reading the phrase is the owner's.
    expect(await stored("T1")).toMatchObject({ title: "Ring Anna imorgon", when_type: "anytime" });
  });

  it("a stored title's date phrase is a word: no mark, and the close leaves the date alone", async () => {
    await task("T1", { title: "Ring Anna imorgon", when_type: "anytime" });
    const { owner } = await openCard("T1");
    expect(whenChip()).toBe("När som helst");
    pressDone();
    await waitFor(() => expect(owner.closed).toHaveLength(1));
    expect(owner.closed[0]).toEqual({ title: "Ring Anna imorgon", literal: ["imorgon"] });
    await applyClosed(owner);
    expect(await stored("T1")).toMatchObject({ title: "Ring Anna imorgon", when_type: "anytime", when_date: null });
  });

  it("choosing Idag in the chip wins over the typed imorgon, which stays in the title", async () => {
    await task("T1", { title: "Ring Anna", when_type: "anytime" });
    const { owner } = await openCard("T1");
    await typeInTitle(" imorgon");
    act(() => fireEvent.click(document.querySelector(".card-footer .chip-button")!));
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: "Idag" })));
    await waitFor(async () => expect(await stored("T1")).toMatchObject({ when_type: "scheduled", when_date: TODAY }));
    await waitFor(() => expect(whenChip()).toBe("idag"));
    pressDone();
    await waitFor(() => expect(owner.closed).toHaveLength(1));
    expect(owner.closed[0]!.literal).toEqual(["imorgon"]);
    await applyClosed(owner);
    expect(await stored("T1")).toMatchObject({ title: "Ring Anna imorgon", when_type: "scheduled", when_date: TODAY });
  });

  it("with varje måndag typed, Upprepas inte writes no repeat and keeps the phrase as a word", async () => {
    await task("T1", { title: "Städa", when_type: "anytime" });
    const { owner } = await openCard("T1");
    await typeInTitle(" varje måndag");
    act(() => fireEvent.click(document.querySelector(".card-footer .chip-button")!));
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: "Upprepas inte" })));
    await waitFor(() => expect(owner.changed).toBeGreaterThan(0));
    pressDone();
    await waitFor(() => expect(owner.closed).toHaveLength(1));
    expect(owner.closed[0]!.literal).toEqual(["varje måndag"]);
    await applyClosed(owner);
    expect(await stored("T1")).toMatchObject({ title: "Städa varje måndag", repeat_rule: null });
  });

  it.each([
    ["Idag over a typed imorgon", " imorgon", "Idag", "when_date", { when_type: "scheduled", when_date: TOMORROW }],
    ["Upprepas inte over a typed varje måndag", " varje måndag", "Upprepas inte", "repeat_rule", { repeat_rule: expect.stringContaining("monday") }],
  ])("a refused chip choice (%s) shows the error and leaves the typed phrase to be applied at the close", async (_, phrase, row, column, applied) => {
    await task("T1", { title: "Ring Anna", when_type: "anytime" });
    const { owner } = await openCard("T1");
    await typeInTitle(phrase);
    const before = whenChip();
    act(() => fireEvent.click(document.querySelector(".card-footer .chip-button")!));
    await rows(`CREATE TRIGGER vagra BEFORE UPDATE OF ${column} ON tasks BEGIN SELECT RAISE(ABORT, 'disken är full'); END`);
    try {
      act(() => fireEvent.click(screen.getByRole("menuitem", { name: row })));
      await waitFor(() => expect(document.querySelector(".task-card .fail")?.textContent).toMatch(/disken är full/));
      // The menu stays open and the chip still shows what the title says.
      expect(screen.getByRole("menuitem", { name: row })).toBeTruthy();
      expect(whenChip()).toBe(before);
    } finally {
      await rows("DROP TRIGGER vagra");
    }
    pressDone();
    await waitFor(() => expect(owner.closed).toHaveLength(1));
    expect(owner.closed[0]!.literal).toEqual([]);
    await applyClosed(owner);
    expect(await stored("T1")).toMatchObject({ title: "Ring Anna", ...applied });
  });

  it.each([
    ["a tag typed by hand", "Köpa mjölk", " #handla", "nl-tagg", "handla", { title: "Köpa mjölk", when_type: "inbox", when_date: null }],
    ["a repeat phrase, on its first day", "Träna", " varje måndag", "nl-upprepning", "Taggar", { title: "Träna", when_type: "scheduled", when_date: "2026-05-18" }],
  ])("%s is marked and in the chips while typing, and the close stores what they showed", async (_, title, typed, mark, tagChip, after) => {
    await tag("G1", { name: "handla" });
    await task("T1", { title, when_type: "inbox" });
    const { owner } = await openCard("T1");
    await typeInTitle(typed);
    await waitFor(() => expect(document.querySelector(`.task-card .cm-content .${mark}`)).not.toBeNull());
    const shown = () => [...document.querySelectorAll(".card-footer .chip-button .chip-text")].map((e) => e.textContent);
    await waitFor(() => expect(shown()[2]).toBe(tagChip));
    const chipsBefore = shown();
    pressDone();
    await waitFor(() => expect(owner.closed).toHaveLength(1));
    await applyClosed(owner);
    const now = await stored("T1");
    expect(now).toMatchObject(after);
    expect(chipsBefore[0]).toBe(whenLabel(now.when_type as WhenType, now.when_date, TODAY));
    const tags = await rows<{ name: string }>("SELECT g.name FROM task_tags tt JOIN tags g ON g.id = tt.tag_id WHERE tt.task_id = 'T1'");
    expect(tags.map((t) => t.name).join(", ") || "Taggar").toBe(chipsBefore[2]);
  });

  it("a Planner task reads no repeat phrase and says Planner owns the repeat", async () => {
    await task("T1", { title: "Städa", when_type: "anytime", planner_task_id: "pl-1" });
    await openCard("T1");
    await typeInTitle(" varje måndag");
    expect(whenChip()).toBe("När som helst");
    act(() => fireEvent.click(document.querySelector(".card-footer .chip-button")!));
    expect(screen.getByText("Planner äger upprepningen")).toBeTruthy();
    expect(screen.queryByRole("menuitem", { name: "Egen…" })).toBeNull();
  });
});

describe("what the card writes", () => {
  it("notes are written after a pause, once", async () => {
    await task("T1", { title: "Ring Anna" });
    const { owner } = await openCard("T1");
    typeAtEnd(notesField(), "Fråga om");
    typeAtEnd(notesField(), " hyran");
    expect((await stored("T1")).notes).toBe("");
    await waitFor(async () => expect((await stored("T1")).notes).toBe("Fråga om hyran"), { timeout: 4000 });
    expect(await queuedFields("T1")).toEqual(["notes"]);
    expect(owner.changed).toBeGreaterThan(0);
    expect(owner.closed).toEqual([]);
  });

  it("closing within the pause writes the notes once, at the close", async () => {
    await task("T1", { title: "Ring Anna" });
    const { owner } = await openCard("T1");
    typeAtEnd(notesField(), "Fråga om hyran");
    pressDone();
    await waitFor(() => expect(owner.closed).toHaveLength(1));
    expect((await stored("T1")).notes).toBe("Fråga om hyran");
    await new Promise((r) => setTimeout(r, 1200));
    expect(await queuedFields("T1")).toEqual(["notes"]);
  });

  it("an unchanged card writes neither title nor notes, but blank checklist points go", async () => {
    await task("T1", { title: "Ring Anna", notes: "Hyran" });
    await item("C1", "T1", { title: "  " });
    await item("C2", "T1", { title: "Kvitto", sort_index: "a1" });
    const { owner } = await openCard("T1");
    pressDone();
    await waitFor(() => expect(owner.closed).toHaveLength(1));
    expect(await queuedFields("T1")).toEqual([]);
    expect((await rows<{ id: string }>("SELECT id FROM checklist_items")).map((r) => r.id)).toEqual(["C2"]);
  });

  it("a cleared title is written empty", async () => {
    await task("T1", { title: "Ring Anna" });
    const { owner } = await openCard("T1");
    replaceAll(titleField(), "");
    pressDone();
    await waitFor(() => expect(owner.closed).toEqual([{ title: "", literal: [] }]));
    expect((await stored("T1")).title).toBe("");
  });

  it.each([
    ["taken away (another task opened, a new task)", (unmount: () => void) => unmount()],
    ["left by a reload of the page", () => act(() => void window.dispatchEvent(new Event("pagehide")))],
  ])("a card %s writes its typed title and notes, and applies no phrase", async (_, away) => {
    await task("T1", { title: "Ring Anna", when_type: "anytime" });
    const { owner, unmount } = await openCard("T1");
    await typeInTitle(" imorgon");
    typeAtEnd(notesField(), "Hyran");
    away(unmount);
    await waitFor(async () => expect(await stored("T1")).toMatchObject({ title: "Ring Anna imorgon", notes: "Hyran", when_type: "anytime" }));
    expect(owner.closed).toEqual([]);
  });

  it.each([
    ["closed", (_: () => void) => pressDone()],
    ["taken away", (unmount: () => void) => unmount()],
  ])("a title and notes a sync pass changed while the card was open are not put back when it is %s", async (_, away) => {
    await task("T1", { title: "Ring Anna", notes: "Hyran" });
    const { owner, unmount } = await openCard("T1");
    // Another device renames the task and rewrites its notes; the owner shows the pulled row.
    await sql("UPDATE tasks SET title = 'Ring Anna om hyran', notes = 'Hyran är betald' WHERE id = 'T1'");
    await act(() => owner.renew!());
    away(unmount);
    await new Promise((r) => setTimeout(r, 300));
    expect(await stored("T1")).toMatchObject({ title: "Ring Anna om hyran", notes: "Hyran är betald" });
    expect(await queuedFields("T1")).toEqual([]);
  });

  it("after a sync pass, only what was typed in the card is written: typed notes win, the untouched title stays pulled", async () => {
    await task("T1", { title: "Ring Anna", notes: "Hyran" });
    const { owner } = await openCard("T1");
    await sql("UPDATE tasks SET title = 'Ring Anna om hyran', notes = 'Hyran är betald' WHERE id = 'T1'");
    await act(() => owner.renew!());
    replaceAll(notesField(), "Hyran för juni");
    pressDone();
    await waitFor(() => expect(owner.closed).toHaveLength(1));
    expect(await stored("T1")).toMatchObject({ title: "Ring Anna om hyran", notes: "Hyran för juni" });
    expect(await queuedFields("T1")).toEqual(["notes"]);
  });

  it("a trashed task's card going away writes nothing", async () => {
    await task("T1", { title: "Ring Anna" });
    const { unmount } = await openCard("T1");
    await typeInTitle(" imorgon");
    await rows("UPDATE tasks SET deleted_at = '2026-05-13T10:00:00Z' WHERE id = 'T1'");
    unmount();
    await new Promise((r) => setTimeout(r, 300));
    expect((await stored("T1")).title).toBe("Ring Anna");
  });
});

describe("the footer", () => {
  it("a tag toggled in the chip is written at once and the chip names the renewed tags", async () => {
    await task("T1", { title: "Ring Anna" });
    await tag("G1", { name: "hem" });
    await tag("G2", { name: "jobb", sort_index: "a1" });
    await link("T1", "G1");
    const { owner } = await openCard("T1");
    const tagChip = () => document.querySelectorAll(".card-footer .chip-button .chip-text")[2]!.textContent;
    expect(tagChip()).toBe("hem");
    act(() => fireEvent.click(document.querySelectorAll(".card-footer .chip-button")[2]!));
    const jobb = await screen.findByRole("menuitemcheckbox", { name: "jobb" });
    act(() => fireEvent.click(jobb));
    await waitFor(() => expect(tagChip()).toBe("hem, jobb"));
    expect((await rows<{ tag_id: string }>("SELECT tag_id FROM task_tags WHERE task_id = 'T1' ORDER BY tag_id")).map((r) => r.tag_id)).toEqual(["G1", "G2"]);
    expect(owner.closed).toEqual([]);
  });

  it("a project chosen in the chip is written at once and shown", async () => {
    await task("T1", { title: "Ring Anna" });
    await rows("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('P1', 'Flytten', 'a0', $1, $1)", ["2026-05-01T08:00:00Z"]);
    const { owner } = await openCard("T1");
    act(() => fireEvent.click(document.querySelectorAll(".card-footer .chip-button")[1]!));
    const flytten = await screen.findByText("Flytten");
    act(() => fireEvent.click(flytten));
    await waitFor(async () => expect((await rows<{ project_id: string }>("SELECT project_id FROM tasks"))[0]!.project_id).toBe("P1"));
    await waitFor(() => expect(document.querySelectorAll(".card-footer .chip-button .chip-text")[1]!.textContent).toBe("Flytten"));
    expect(owner.changed).toBeGreaterThan(0);
  });
});

describe("closing", () => {
  it.each([
    ["Escape in the notes", () => act(() => fireEvent.keyDown(notesField().contentDOM, { key: "Escape" }))],
    ["Escape in the title", () => act(() => fireEvent.keyDown(titleField().contentDOM, { key: "Escape" }))],
    ["Enter in the title", () => act(() => fireEvent.keyDown(titleField().contentDOM, { key: "Enter" }))],
    ["Ctrl+Enter in the notes", () => act(() => fireEvent.keyDown(notesField().contentDOM, { key: "Enter", ctrlKey: true }))],
    ["Ctrl+Enter in the title", () => act(() => fireEvent.keyDown(titleField().contentDOM, { key: "Enter", ctrlKey: true }))],
    ["the done button", pressDone],
    ["a press outside the card", () => act(() => fireEvent.pointerDown(document.body))],
  ])("%s closes the card once", async (_, close) => {
    await task("T1", { title: "Ring Anna" });
    const { owner } = await openCard("T1");
    close();
    await waitFor(() => expect(owner.closed).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 100));
    expect(owner.closed).toHaveLength(1);
  });

  it("a checklist point typed just before a press outside the card is kept", async () => {
    await task("T1", { title: "Ring Anna" });
    const { owner } = await openCard("T1");
    act(() => fireEvent.click(screen.getByText("Lägg till punkt")));
    const point = await screen.findByLabelText<HTMLInputElement>("Punkt");
    await waitFor(() => expect(document.activeElement).toBe(point));
    act(() => void fireEvent.input(point, { target: { value: "Mjölk" } }));
    // The press comes first; the browser moves the focus out of the point
    // only afterwards, once the press's handlers and their promises have run.
    act(() => void fireEvent.pointerDown(document.body));
    for (let i = 0; i < 20; i++) await Promise.resolve();
    if (document.activeElement === point) act(() => point.blur());
    await waitFor(() => expect(owner.closed).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 300));
    expect((await rows<{ title: string }>("SELECT title FROM checklist_items WHERE task_id = 'T1'")).map((r) => r.title)).toEqual(["Mjölk"]);
  });

  it("with a chip's menu open, Escape closes only that menu; the next one closes the card", async () => {
    await task("T1", { title: "Ring Anna" });
    const { owner } = await openCard("T1");
    act(() => fireEvent.click(document.querySelector(".card-footer .chip-button")!));
    const idag = await screen.findByRole("menuitem", { name: "Idag" });
    act(() => void fireEvent.keyDown(idag, { key: "Escape" }));
    await waitFor(() => expect(screen.queryByRole("menuitem", { name: "Idag" })).toBeNull());
    await new Promise((r) => setTimeout(r, 100));
    expect(owner.closed).toEqual([]);
    act(() => void fireEvent.keyDown(document.querySelector(".card-footer .chip-button")!, { key: "Escape" }));
    await waitFor(() => expect(owner.closed).toHaveLength(1));
  });

  it("a press inside a confirmation dialog over the card, or inside the card, does not close it", async () => {
    await task("T1", { title: "Ring Anna" });
    const { owner } = await openCard("T1");
    const overlay = document.createElement("div");
    overlay.className = "dialog-overlay";
    overlay.innerHTML = '<div class="dialog"><button>Tillbaka till titeln</button></div>';
    document.body.append(overlay);
    act(() => fireEvent.pointerDown(overlay.querySelector("button")!));
    act(() => fireEvent.pointerDown(document.querySelector(".card-footer")!));
    await new Promise((r) => setTimeout(r, 100));
    expect(owner.closed).toEqual([]);
    overlay.remove();
  });

  it("an existing task's card leaves the focus alone; a new empty task's takes it into the title", async () => {
    await task("T1", { title: "Ring Anna" });
    await task("T2", { title: "" });
    const first = await openCard("T1");
    expect(titleField().hasFocus).toBe(false);
    first.unmount();
    await openCard("T2");
    expect(titleField().hasFocus).toBe(true);
  });

  it("the trash button only asks the owner", async () => {
    await task("T1", { title: "Ring Anna" });
    const { owner } = await openCard("T1");
    act(() => fireEvent.click(screen.getByRole("button", { name: "Ta bort uppgiften" })));
    expect([owner.trashed, owner.closed.length]).toEqual([1, 0]);
  });
});

describe("the row's context menu", () => {
  async function openMenu(id: string) {
    const calls = { changed: 0, trashed: 0, closed: 0, order: [] as string[] };
    const Menu = () => {
      const [current, setCurrent] = useState<TaskProjection | null>(null);
      const reload = useCallback(async () => setCurrent(await loadTask(id)), []);
      useEffect(() => {
        void reload();
      }, [reload]);
      return current ? (
        <div role="menu">
          <TaskCardMenu
            task={current}
            todayIso={TODAY}
            onChanged={() => {
              calls.changed++;
              void reload();
            }}
            onTrash={() => {
              calls.trashed++;
              calls.order.push("trash");
            }}
            close={() => {
              calls.closed++;
              calls.order.push("close");
            }}
          />
        </div>
      ) : null;
    };
    render(<Menu />);
    await screen.findByRole("menuitem", { name: "Idag" });
    return calls;
  }

  it("choosing a date writes it and closes the menu", async () => {
    await task("T1", { title: "Ring Anna", when_type: "inbox" });
    const calls = await openMenu("T1");
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: "Imorgon" })));
    await waitFor(() => expect(calls.closed).toBe(1));
    expect(await stored("T1")).toMatchObject({ when_type: "scheduled", when_date: TOMORROW });
    expect(calls.changed).toBe(1);
  });

  it("a write the store refuses shows its reason and leaves the menu open", async () => {
    await task("T1", { title: "Ring Anna", when_type: "inbox" });
    const calls = await openMenu("T1");
    await rows("CREATE TRIGGER vagra BEFORE UPDATE ON tasks BEGIN SELECT RAISE(ABORT, 'disken är full'); END");
    try {
      act(() => fireEvent.click(screen.getByRole("menuitem", { name: "Imorgon" })));
      expect((await screen.findByRole("alert")).textContent).toMatch(/^Kunde inte spara uppgiften: .*disken är full/);
      expect([calls.closed, calls.changed]).toEqual([0, 0]);
      expect(await stored("T1")).toMatchObject({ when_type: "inbox" });
    } finally {
      await rows("DROP TRIGGER vagra");
    }
  });

  it("tags toggle with the menu left open, showing the renewed tags", async () => {
    await task("T1", { title: "Ring Anna" });
    await tag("G1", { name: "hem" });
    await tag("G2", { name: "jobb", sort_index: "a1" });
    await link("T1", "G1");
    const calls = await openMenu("T1");
    expect(document.querySelectorAll(".menu-vardet")[1]!.textContent).toBe("hem");
    act(() => fireEvent.click(document.querySelectorAll<HTMLElement>(".menu-item .menu-pil")[1]!.parentElement!));
    const jobb = await screen.findByRole("menuitemcheckbox", { name: "jobb" });
    act(() => fireEvent.click(jobb));
    await waitFor(() => expect(screen.getByRole("menuitemcheckbox", { name: "jobb" }).getAttribute("aria-checked")).toBe("true"));
    act(() => fireEvent.click(screen.getByRole("menuitemcheckbox", { name: "hem" })));
    await waitFor(() => expect(screen.getByRole("menuitemcheckbox", { name: "hem" }).getAttribute("aria-checked")).toBe("false"));
    expect(calls.closed).toBe(0);
    const names = await rows<{ tag_id: string }>("SELECT tag_id FROM task_tags WHERE task_id = 'T1'");
    expect(names.map((r) => r.tag_id)).toEqual(["G2"]);
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: "Tillbaka" })));
    expect(document.querySelectorAll(".menu-vardet")[1]!.textContent).toBe("jobb");
  });

  it("a project choice writes it and closes; Ta bort closes the menu before asking the owner", async () => {
    await task("T1", { title: "Ring Anna" });
    await rows("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('P1', 'Flytten', 'a0', $1, $1)", ["2026-05-01T08:00:00Z"]);
    const calls = await openMenu("T1");
    expect(document.querySelectorAll(".menu-vardet")[0]!.textContent).toBe("Inget projekt");
    act(() => fireEvent.click(document.querySelectorAll<HTMLElement>(".menu-item .menu-pil")[0]!.parentElement!));
    const flytten = await screen.findByText("Flytten");
    act(() => fireEvent.click(flytten));
    await waitFor(() => expect(calls.closed).toBe(1));
    expect((await rows<{ project_id: string }>("SELECT project_id FROM tasks"))[0]!.project_id).toBe("P1");
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: "Tillbaka" })));
    expect(document.querySelectorAll(".menu-vardet")[0]!.textContent).toBe("Flytten");
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: "Ta bort" })));
    expect(calls.order).toEqual(["close", "close", "trash"]);
  });
});
