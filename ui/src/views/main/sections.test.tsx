// @vitest-environment happy-dom
// The section rules of the task list against the real database service:
// renaming, the blank name of a new section, folding, removing, and section
// notes typed just before the field is left.

import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startBridgeHost, type BridgeHost } from "../../bridge/host";
import { freshPage } from "../../test/pageModules";

configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });
const DB = "sqlite:vimra.db";
const STAMP = "2026-01-01T08:00:00Z";
let host: BridgeHost;
let unmount: (() => void) | undefined;

beforeAll(async () => {
  host = await startBridgeHost();
  await host.transport("main").invoke("sql:load", { db: DB });
});
afterAll(() => host?.close());
afterEach(() => {
  unmount?.();
  document.body.innerHTML = "";
});

const exec = (query: string, values: unknown[] = []) => host.transport("main").invoke("sql:execute", { db: DB, query, values });
const select = async <T,>(query: string) => (await host.transport("main").invoke("sql:select", { db: DB, query, values: [] })) as T[];

beforeEach(async () => {
  for (const table of ["tasks", "headings", "projects", "change_queue"]) await exec(`DELETE FROM ${table}`);
  await exec("INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('p1', 'Flytten', 'a0', $1, $1)", [STAMP]);
  await exec("INSERT INTO headings (id, project_id, name, sort_index, created_at, updated_at) VALUES ('h1', 'p1', 'Packa', 'a0', $1, $1)", [STAMP]);
  await exec("INSERT INTO headings (id, project_id, name, sort_index, created_at, updated_at) VALUES ('h2', 'p1', '', 'a1', $1, $1)", [STAMP]);
});

/** Draws the project page's list as the main window does, reloading it after each change. */
async function drawList() {
  await freshPage(host.transport("main"));
  const { TaskList } = await import("./TaskList");
  const { groupProjectTasks } = await import("./grouping");
  const { loadProjectHeadings } = await import("../../store/reads");
  const onChanged = vi.fn();
  const draw = async () => {
    const headings = await loadProjectHeadings("p1");
    const drag = { drag: null, dropAt: null, dragRef: { current: null }, startDrag: vi.fn(), endDrag: vi.fn(), hover: vi.fn(), applyDrop: vi.fn() };
    return (
      <TaskList
        groups={groupProjectTasks([], headings)}
        headings={headings}
        projectById={new Map()}
        todayIso="2026-03-10"
        projectId="p1"
        isUpcoming={false}
        readOnly={false}
        sortable
        showProjectName={false}
        selected={null}
        expanded={null}
        drag={drag}
        completedCount={0}
        showCompleted={false}
        onToggleShowCompleted={vi.fn()}
        onSelect={vi.fn()}
        onExpand={vi.fn()}
        onToggle={vi.fn()}
        onCloseCard={vi.fn()}
        onTrashCard={vi.fn()}
        onAddTask={vi.fn()}
        onOpenSource={vi.fn()}
        onChanged={onChanged}
      />
    );
  };
  const view = render(await draw());
  unmount = view.unmount;
  return { onChanged, redraw: async () => view.rerender(await draw()) };
}

const live = () => select<{ id: string; name: string }>("SELECT id, name FROM headings WHERE deleted_at IS NULL ORDER BY sort_index");

describe("renaming a section", () => {
  it.each([
    ["a new name is stored trimmed", "Packa", "  Lådor  ", [{ id: "h1", name: "Lådor" }, { id: "h2", name: "" }]],
    ["clearing a named section keeps its old name", "Packa", "   ", [{ id: "h1", name: "Packa" }, { id: "h2", name: "" }]],
    ["an unnamed section left blank is deleted", "Namnlös sektion", "", [{ id: "h1", name: "Packa" }]],
  ])("%s", async (_, shown, typed, expected) => {
    const { onChanged } = await drawList();
    act(() => fireEvent.click(screen.getByRole("button", { name: shown })));
    const field = screen.getByPlaceholderText("Sektionens namn") as HTMLInputElement;
    act(() => field.focus());
    act(() => fireEvent.input(field, { target: { value: typed } }));
    // Enter leaves the field, and leaving it commits.
    act(() => fireEvent.keyDown(field, { key: "Enter" }));
    await waitFor(async () => expect(await live()).toEqual(expected));
    if (typed.trim() !== "" || shown === "Namnlös sektion") await waitFor(() => expect(onChanged).toHaveBeenCalled());
  });

  it.each([
    ["keeps a named section's name", "Packa", [{ id: "h1", name: "Packa" }, { id: "h2", name: "" }]],
    ["removes a section that never had a name", "Namnlös sektion", [{ id: "h1", name: "Packa" }]],
  ])("Escape closes the field without saving: %s", async (_, shown, expected) => {
    await drawList();
    act(() => fireEvent.click(screen.getByRole("button", { name: shown })));
    const field = screen.getByPlaceholderText("Sektionens namn");
    act(() => fireEvent.input(field, { target: { value: "Annat" } }));
    act(() => fireEvent.keyDown(field, { key: "Escape" }));
    expect(screen.queryByPlaceholderText("Sektionens namn")).toBeNull();
    await waitFor(async () => expect(await live()).toEqual(expected));
  });
});

describe("section notes", () => {
  it("typed notes are stored when the field is left before the wait ends", async () => {
    await drawList();
    act(() => fireEvent.click(screen.getAllByRole("button", { name: "Lägg till anteckning" })[0]!));
    // The notes editor opens with the focus, ready for typing, also when its
    // code arrives only now.
    const notes = await screen.findByRole("textbox", { name: "Anteckning för sektionen" });
    expect(document.activeElement).toBe(notes);
    const { EditorView } = await import("@codemirror/view");
    const view = EditorView.findFromDOM(notes)!;
    act(() => view.dispatch({ changes: { from: 0, insert: "Kartonger från affären" }, userEvent: "input.type" }));
    act(() => fireEvent.blur(notes));
    await waitFor(async () => expect(await select("SELECT notes FROM headings WHERE id = 'h1'")).toEqual([{ notes: "Kartonger från affären" }]));
  });

  it("an opened note left blank closes again and stores nothing", async () => {
    await drawList();
    act(() => fireEvent.click(screen.getAllByRole("button", { name: "Lägg till anteckning" })[0]!));
    const notes = await screen.findByRole("textbox", { name: "Anteckning för sektionen" });
    act(() => fireEvent.blur(notes));
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Anteckning för sektionen" })).toBeNull());
    expect(screen.getAllByRole("button", { name: "Lägg till anteckning" })).toHaveLength(2);
    expect(await select("SELECT notes FROM headings WHERE id = 'h1'")).toEqual([{ notes: "" }]);
  });
});

describe("the section header", () => {
  it("folds, and removes a section at once", async () => {
    const { redraw } = await drawList();
    act(() => fireEvent.click(screen.getAllByRole("button", { name: "Fäll ihop" })[0]!));
    await waitFor(async () => expect(await select("SELECT collapsed FROM headings WHERE id = 'h1'")).toEqual([{ collapsed: 1 }]));
    await act(redraw);
    expect(screen.getAllByRole("button", { name: "Fäll ut" })).toHaveLength(1);
    act(() => fireEvent.click(screen.getAllByRole("button", { name: "Ta bort sektionen. Uppgifterna flyttas upp i projektet." })[1]!));
    await waitFor(async () => expect(await live()).toEqual([{ id: "h1", name: "Packa" }]));
  });
});
