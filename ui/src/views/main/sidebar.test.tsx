// @vitest-environment happy-dom
// The sidebar as drawn from the store's own rows (the real database service
// through the bridge host): the projects without an area, the areas with
// their projects, the pinned filters and tags with their counts; and the
// account menu's "Logga ut", step by step through the bridge.

import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startBridgeHost, type BridgeHost } from "../../bridge/host";
import { freshPage } from "../../test/pageModules";
import { recordingTransport, type RecordingTransport } from "../../test/recordingTransport";
import type { AuthStatus } from "./account";
import type { Selection } from "./selection";

const DB = "sqlite:vimra.db";
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });
let host: BridgeHost;
let transport: RecordingTransport;
let unmount: (() => void) | undefined;

beforeAll(async () => {
  host = await startBridgeHost();
  await host.transport("main").invoke("sql:load", { db: DB });
});
afterAll(() => host?.close());

const exec = (query: string, values: unknown[] = []) => host.transport("main").invoke("sql:execute", { db: DB, query, values });
const select = async <T,>(query: string, values: unknown[] = []) =>
  (await host.transport("main").invoke("sql:select", { db: DB, query, values })) as T[];

const SIGNED_IN: AuthStatus = { signed_in: true, oid: "oid-1", name: "Anna Berg", email: "anna@example.com" };
const SIGNED_OUT: AuthStatus = { signed_in: false, oid: "", name: "", email: "" };
let signedIn = true;
let signOutFails = false;

beforeEach(async () => {
  for (const table of ["app_log", "task_tags", "tasks", "filters", "tags", "headings", "projects", "areas", "change_queue"]) {
    await exec(`DELETE FROM ${table}`);
  }
  signedIn = true;
  signOutFails = false;
  transport = recordingTransport(host.transport("main"), {
    auth_status: () => (signedIn ? SIGNED_IN : SIGNED_OUT),
    sign_out: () => {
      if (signOutFails) throw "kunde inte glömma inloggningen";
      signedIn = false;
      return null;
    },
  });
  await freshPage(transport);
});

afterEach(() => {
  unmount?.();
  unmount = undefined;
  document.body.innerHTML = "";
});

/** Draws the sidebar from what the store reads now. */
async function mountSidebar(selection: Selection = { kind: "view", view: "today" }) {
  const reads = await import("../../store/reads");
  const { loadViewCounts } = await import("../../store/views");
  const { Sidebar } = await import("./Sidebar");
  const { useDragControls } = await import("../../ui/controls/dragControls");
  const [counts, areas, projects, filters, tags] = [
    await loadViewCounts(),
    await reads.loadAreas(),
    await reads.loadProjects(),
    await reads.loadFiltersWithCounts(),
    await reads.loadTags(),
  ];
  const authChanges: AuthStatus[] = [];
  const selected: Selection[] = [];
  function Host() {
    const drag = useDragControls(() => {});
    return (
      <Sidebar
        selection={selection}
        onSelect={(s) => selected.push(s)}
        counts={counts}
        areas={areas}
        projects={projects}
        filters={filters}
        tags={tags}
        drag={drag}
        auth={SIGNED_IN}
        onAuthChanged={(s) => authChanges.push(s)}
        pending={0}
        olästa={0}
        uppdatering={null}
        onNewProject={() => {}}
        onChanged={() => {}}
      />
    );
  }
  ({ unmount } = render(<Host />));
  return { authChanges, selected };
}

/** Each block of the body as its rows' labels and counts, top to bottom. */
const bodyBlocks = () =>
  [...document.querySelectorAll(".sidebar-body > .side-block, .sidebar-body > .area-block")].map((block) =>
    [...block.querySelectorAll(".side-row, .area-row")].map((row) => {
      const label = row.querySelector(".side-label, .area-name")?.textContent ?? row.textContent ?? "";
      const count = row.querySelector(".side-count")?.textContent ?? "";
      return count ? `${label} ${count}` : label;
    }),
  );

describe("the sidebar's blocks", () => {
  it("draws loose projects, then each area with its projects, and only the pinned filters and tags", async () => {
    const s = await import("../../store/structure");
    const { createTask, setTaskCompleted } = await import("../../store/tasks");
    const home = await s.createArea("Hemma");
    await s.createArea("");
    const loose = await s.createProject(null, "Lösa trådar");
    const garden = await s.createProject(home, "Trädgården");
    await s.createProject(home, "");
    const open = await createTask("anytime", { projectId: garden });
    await createTask("anytime", { projectId: garden });
    await setTaskCompleted(open, true);
    await createTask("anytime", { projectId: loose });

    const mine = await s.createFilter("Mina", "@Trädgården");
    await s.createFilter("Inte fäst", "@Trädgården");
    const unnamed = await s.createFilter("", "inget datum & !@Trädgården");
    const none = await s.createFilter("Inget", "@@Hemma & idag");
    for (const id of [mine, unnamed, none]) await s.setFilterFavorite(id, true);
    const tagged = await s.createTag("jobb");
    await s.createTag("ofäst");
    const empty = await s.createTag("tom");
    await s.setTagFavorite(tagged, true);
    await s.setTagFavorite(empty, true);
    await s.addTaskTag(open, tagged);

    await mountSidebar();
    const [archive, filterBlock, ...rest] = bodyBlocks();
    expect(archive).toEqual(["Loggbok 1", "Papperskorg"]);
    // Pinned filters in their order, then pinned tags; counts blank at 0 (a
    // ticked task is not counted by the tag, and nothing matches "Inget").
    expect(filterBlock).toEqual(["Filter och taggar", "Mina 1", "Namnlöst filter 1", "Inget", "jobb", "tom"]);
    expect(rest).toEqual([["Lösa trådar 1"], ["Hemma", "Trädgården 1", "Namnlöst projekt"], ["Namnlöst område"]]);

    // "Ta bort området" only where no project stands under the area.
    const areaRows = [...document.querySelectorAll<HTMLElement>(".area-block")];
    expect(areaRows.map((a) => !!within(a).queryByRole("button", { name: "Ta bort området" }))).toEqual([false, true]);
  });

  it("a pinned filter or tag is current on its own page, and a click selects it", async () => {
    const s = await import("../../store/structure");
    const filter = await s.createFilter("Mina", "idag");
    const tag = await s.createTag("jobb");
    await s.setFilterFavorite(filter, true);
    await s.setTagFavorite(tag, true);
    const { selected } = await mountSidebar({ kind: "tag", id: tag });
    const row = (label: string) => [...document.querySelectorAll(".side-row")].find((r) => r.querySelector(".side-label")?.textContent === label)!;
    expect(row("jobb").classList.contains("current")).toBe(true);
    expect(row("Mina").classList.contains("current")).toBe(false);
    act(() => void fireEvent.click(row("Mina")));
    act(() => void fireEvent.click(row("Filter och taggar")));
    expect(selected).toEqual([{ kind: "filter", id: filter }, { kind: "filters" }]);
  });
});

describe("Logga ut", () => {
  const signOutFromMenu = async () => {
    act(() => void fireEvent.click(screen.getByRole("button", { name: /Anna/ })));
    act(() => void fireEvent.click(screen.getByRole("menuitem", { name: "Logga ut" })));
  };

  it("logs, signs out through the bridge, then hands the signed-out status back", async () => {
    const { authChanges } = await mountSidebar();
    await signOutFromMenu();
    await waitFor(() => expect(authChanges).toEqual([SIGNED_OUT]));
    const commands = transport.commands();
    expect(commands.slice(commands.indexOf("sign_out"))).toEqual(["sign_out", "auth_status"]);
    await waitFor(async () =>
      expect(await select("SELECT area, message FROM app_log WHERE message = 'Utloggad'")).toEqual([{ area: "inloggning", message: "Utloggad" }]),
    );
  });

  it("stops where signing out fails: the status is neither asked for nor handed back", async () => {
    signOutFails = true;
    const { authChanges } = await mountSidebar();
    await signOutFromMenu();
    await waitFor(() => expect(transport.commands()).toContain("sign_out"));
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(authChanges).toEqual([]);
    expect(transport.commands().slice(transport.commands().indexOf("sign_out"))).toEqual(["sign_out"]);
  });
});
