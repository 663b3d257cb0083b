// The sidebar's reads against the real native side: what a load reads again
// after each kind of write, whoever wrote it, and that what it keeps is what a
// fresh read gives.

import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { setTransport, type Transport } from "../bridge";
import type { BridgeHost } from "../bridge/host";
import { closeHost, insert, openHost, project, sql, stamps, tag, task } from "../test/testRows";
import { loadAreas, loadFiltersWithCounts, loadProjects, loadTags } from "./reads";
import { loadCounts, loadSidebar, type SidebarData } from "./sidebar";
import { loadViewCounts } from "./views";

let host: BridgeHost;
let selects = 0;

beforeAll(async () => {
  vi.useFakeTimers({ now: new Date("2026-05-13T10:00:00Z"), toFake: ["Date"] });
  host = await openHost();
  const inner = host.transport("main");
  const counting: Transport = {
    ...inner,
    invoke: (cmd, args) => {
      if (cmd === "sql:select") selects += 1;
      return inner.invoke(cmd, args);
    },
  };
  setTransport(counting);
  await insert("areas", { id: "A", name: "Hem", sort_index: "a0", ...stamps });
  await project("P", { area_id: "A" });
  await project("Q");
  await tag("G");
  await insert("filters", { id: "F", name: "F", query: "#G | idag", sort_index: "a0", ...stamps });
  await task("T", { project_id: "P", when_type: "scheduled", when_date: "2026-05-13" });
  await task("U", { project_id: "Q", when_type: "anytime" });
  await insert("task_tags", { task_id: "U", tag_id: "G" });
});

afterAll(async () => {
  vi.useRealTimers();
  await closeHost(host);
});

type Part = "counts" | "areas" | "projects" | "filters" | "tags";
const PARTS: Part[] = ["counts", "areas", "projects", "filters", "tags"];

async function load(): Promise<Record<Part, unknown>> {
  const [counts, side] = await Promise.all([loadCounts(), loadSidebar()]);
  return { counts, ...pick(side) };
}
const pick = ({ areas, projects, filters, tags }: SidebarData) => ({ areas, projects, filters, tags });

async function fresh(): Promise<Record<Part, unknown>> {
  return {
    counts: await loadViewCounts(),
    areas: await loadAreas(),
    projects: await loadProjects(),
    filters: await loadFiltersWithCounts(),
    tags: await loadTags(),
  };
}

describe("loadSidebar and loadCounts", () => {
  it("read nothing again but the change counters and the unread count when nothing was written", async () => {
    const before = await load();
    selects = 0;
    const after = await load();
    expect(selects).toBe(2 + 1);
    for (const part of PARTS) expect(after[part], part).toBe(before[part]);
  });

  // Each write, and the parts a load must read again after it; the others
  // are kept as they were.
  const AFTER_HERE: [string, () => Promise<unknown>, Part[]][] = [
    [
      "a task ticked",
      () => sql("UPDATE tasks SET completed_at = $1 WHERE id = 'U'", [stamps.created_at]),
      ["counts", "projects", "filters", "tags"],
    ],
    ["a tag link added", () => sql("INSERT OR IGNORE INTO task_tags (task_id, tag_id) VALUES ('T', 'G')"), ["filters", "tags"]],
    ["a project renamed", () => sql("UPDATE projects SET name = 'Flytt' WHERE id = 'P'"), ["counts", "projects", "filters"]],
    [
      "an area trashed",
      () => sql("UPDATE areas SET deleted_at = $1 WHERE id = 'A'", [stamps.created_at]),
      ["counts", "areas", "filters"],
    ],
    ["a tag recoloured", () => sql("UPDATE tags SET color = 'röd' WHERE id = 'G'"), ["filters", "tags"]],
    ["a filter's query changed", () => sql("UPDATE filters SET query = '#G' WHERE id = 'F'"), ["filters"]],
    [
      "a clock row written",
      () =>
        insert("field_clock", {
          entity_type: "task",
          entity_id: "T",
          field: "created",
          occurred_at: stamps.created_at,
          device_id: "annan",
        }),
      ["counts", "projects", "filters", "tags"],
    ],
    [
      "this device's id changed",
      () => sql("UPDATE settings SET value = 'ny' WHERE key = 'sync.device_id'"),
      ["counts", "projects", "filters", "tags"],
    ],
    [
      "an attachment added",
      () =>
        insert("attachments", {
          id: "b",
          attachable_type: "task",
          attachable_id: "T",
          filename: "f",
          sort_index: "a0",
          ...stamps,
        }),
      ["filters"],
    ],
    [
      "a batch of tasks inserted after a WITH clause",
      () =>
        sql(
          "WITH n(i) AS (VALUES (1)) INSERT INTO tasks (id, sort_index, created_at, updated_at) " +
            "SELECT 'W', 'a0', $1, $1 FROM n",
          [stamps.created_at],
        ),
      ["counts", "projects", "filters", "tags"],
    ],
    [
      "a task added through the quick-entry panel's own handle",
      () =>
        host.transport("quickentry").invoke("sql:execute", {
          db: "sqlite:vimra.db",
          query: "INSERT INTO tasks (id, title, sort_index, created_at, updated_at) VALUES ('K', 'K', 'a0', $1, $1)",
          values: [stamps.created_at],
        }),
      ["counts", "projects", "filters", "tags"],
    ],
    ["another setting written", () => sql("INSERT INTO settings (key, value, updated_at) VALUES ('ui.farglage', 'dark', 'x')"), []],
    [
      "a change queued for the other devices",
      () => insert("change_queue", { change_id: "c", entity_type: "task", entity_id: "T", field: "title", value: "x", occurred_at: "x" }),
      [],
    ],
    ["the day turned", async () => vi.setSystemTime(new Date("2026-05-14T10:00:00Z")), ["counts", "filters"]],
  ];

  it.each(AFTER_HERE)("after %s read again what depends on it, and it equals a fresh read", async (_, write, again) => {
    const before = await load();
    await write();
    const after = await load();
    expect(after).toEqual(await fresh());
    for (const part of PARTS) {
      if (again.includes(part)) expect(after[part], part).not.toBe(before[part]);
      else expect(after[part], part).toBe(before[part]);
    }
  });
});
