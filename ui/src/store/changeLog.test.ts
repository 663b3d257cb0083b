// The change log and field clocks against the real native side: the bridge
// host with its database service and a real vimra.db. The pure rules (value
// texts, times, the clock comparison) run without a host.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport, type Transport } from "../bridge";
import { startBridgeHost, type BridgeHost } from "../bridge/host";
import type { ClockRecord } from "../data/types";
import {
  changedFields,
  changeValueText,
  clockWins,
  columnDefaults,
  columnDefaultText,
  countHeldBack,
  countQueue,
  deleteAcknowledged,
  forgetDeviceId,
  getDeviceId,
  logChanges,
  logCreated,
  logPurged,
  markInFlight,
  settleInFlight,
  normalizeTimestamp,
  occurredAtFor,
  pendingChanges,
  plusOneSecond,
  readCursor,
  readFieldClocks,
  tagSetValue,
  writeCursor,
  writeFieldClock,
} from "./changeLog";
import { getDatabase } from "./db";
import { getSetting, setSetting } from "./settings";

function at(instant: string): void {
  vi.useFakeTimers({ now: new Date(instant), toFake: ["Date"] });
}

afterEach(() => {
  vi.useRealTimers();
});

describe("change-value texts", () => {
  it.each([
    ["null", null, null],
    ["a missing value", undefined, null],
    ["true", true, "1"],
    ["false", false, "0"],
    ["a whole number", 42, "42"],
    ["zero", 0, "0"],
    ["a fraction", 2.5, "2.5"],
    ["a text", "Köp mjölk", "Köp mjölk"],
    ["the empty text", "", ""],
  ])("%s", (_, value, text) => {
    expect(changeValueText(value)).toBe(text);
  });

  it("a tag set is its ids in ascending text order, joined with commas", () => {
    expect(tagSetValue(["c2", "a1", "b9"])).toBe("a1,b9,c2");
    expect(tagSetValue([])).toBe("");
  });

  it.each([
    ["no default", null, undefined],
    ["NULL in any case", " null ", undefined],
    ["a quoted text", "'inbox'", "inbox"],
    ["the empty text", "''", ""],
    ["doubled quotes", "'it''s'", "it's"],
    ["a number", " 0 ", "0"],
    ["a lone quote", "'", "'"],
  ])("a declared default: %s", (_, declared, text) => {
    expect(columnDefaultText(declared)).toBe(text);
  });
});

describe("times", () => {
  it.each([
    ["the server's offset and milliseconds", "2026-03-01T10:00:00.999+00:00", "2026-03-01T10:00:00Z"],
    ["our own form", "2026-03-01T10:00:00Z", "2026-03-01T10:00:00Z"],
    ["an offset east of UTC over midnight", "2026-03-01T01:30:00+02:00", "2026-02-28T23:30:00Z"],
    ["an offset west of UTC", "2026-12-31T20:15:30.5-05:30", "2027-01-01T01:45:30Z"],
    ["a plain date", "2026-03-01", "2026-03-01T00:00:00Z"],
    ["no seconds", "2026-03-01T10:07Z", "2026-03-01T10:07:00Z"],
    ["a leap day", "2028-02-29T12:00:00Z", "2028-02-29T12:00:00Z"],
  ])("normalizeTimestamp with %s", (_, text, normal) => {
    expect(normalizeTimestamp(text)).toBe(normal);
  });

  it.each(["igår", "", "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z", "2026-03-01T24:00:00Z", "March 1, 2026"])(
    "normalizeTimestamp refuses %j",
    (text) => {
      expect(() => normalizeTimestamp(text)).toThrow(`Ogiltig tidsstämpel: ${text}`);
    },
  );

  it("plusOneSecond crosses a year", () => {
    expect(plusOneSecond("2026-12-31T23:59:59Z")).toBe("2027-01-01T00:00:00Z");
  });

  const other = (time: string): ClockRecord => ({ occurred_at: time, device_id: "enhet-b" });
  const own = (time: string): ClockRecord => ({ occurred_at: time, device_id: "enhet-a" });
  it.each([
    ["no clock row", "10:00:03", null, "10:00:03"],
    ["another device, later", "10:00:03", other("10:00:05"), "10:00:06"],
    ["another device, the same second", "10:00:05", other("10:00:05"), "10:00:06"],
    ["another device, earlier", "10:00:07", other("10:00:05"), "10:00:07"],
    ["this device, the same second", "10:00:05", own("10:00:05"), "10:00:05"],
    ["this device, earlier", "10:00:07", own("10:00:05"), "10:00:07"],
    // Its own stamp lies ahead (it passed a fast peer, or the clock stepped
    // back): staying at now would lose against what the others hold.
    ["this device, later", "10:00:03", own("10:00:05"), "10:00:06"],
  ])("occurredAtFor with %s", (_, now, clock, stamp) => {
    const day = (t: string) => `2026-04-01T${t}Z`;
    const row = clock && { ...clock, occurred_at: day(clock.occurred_at) };
    expect(occurredAtFor(day(now), "enhet-a", row)).toBe(day(stamp));
  });

  it.each([
    ["later beats earlier whatever the devices", "2026-04-01T10:00:00Z", "a", "2026-04-01T09:59:59Z", "z", true],
    ["earlier loses", "2026-04-01T09:59:59Z", "z", "2026-04-01T10:00:00Z", "a", false],
    ["a tie goes to the greater device id", "2026-04-01T10:00:00Z", "b", "2026-04-01T10:00:00Z", "a", true],
    ["a tie against a greater device id loses", "2026-04-01T10:00:00Z", "a", "2026-04-01T10:00:00Z", "b", false],
    ["a tie from the same device wins", "2026-04-01T10:00:00Z", "a", "2026-04-01T10:00:00Z", "a", true],
  ])("clockWins: %s", (_, aTime, aDevice, bTime, bDevice, wins) => {
    expect(clockWins({ occurred_at: aTime, device_id: aDevice }, { occurred_at: bTime, device_id: bDevice })).toBe(
      wins,
    );
  });
});

describe("against the bridge host", () => {
  let host: BridgeHost;
  /** Every command this page sent, in order. */
  const sent: string[] = [];

  beforeAll(async () => {
    host = await startBridgeHost();
    const inner = host.transport("main");
    const counting: Transport = {
      ...inner,
      invoke: (cmd, args) => {
        sent.push(cmd);
        return inner.invoke(cmd, args);
      },
    };
    setTransport(counting);
  });
  afterAll(async () => {
    setTransport(null);
    await host?.close();
  });

  async function sql(query: string, values: unknown[] = []): Promise<void> {
    await (await getDatabase()).execute(query, values);
  }
  async function rows<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
    return (await getDatabase()).select<T>(query, values);
  }
  async function queue() {
    return rows<{ entity_type: string; entity_id: string; field: string; value: string | null; occurred_at: string }>(
      "SELECT entity_type, entity_id, field, value, occurred_at FROM change_queue ORDER BY seq",
    );
  }
  const fields = (records: { field: string }[]) => records.map((r) => r.field);

  async function insertTask(id: string, title = ""): Promise<void> {
    await sql(
      "INSERT INTO tasks (id, title, sort_index, created_at, updated_at) VALUES ($1, $2, 'a0', $3, $3)",
      [id, title, "2026-04-01T08:00:00Z"],
    );
  }

  beforeEach(async () => {
    for (const table of ["change_queue", "field_clock", "checklist_items", "comments", "attachments", "task_tags"]) {
      await sql(`DELETE FROM ${table}`);
    }
    for (const table of ["tasks", "headings", "projects", "areas"]) await sql(`DELETE FROM ${table}`);
  });

  describe("the device id", () => {
    it("is made once and kept, however many calls wait for it", async () => {
      const ids = await Promise.all([getDeviceId(), getDeviceId(), getDeviceId()]);
      expect(new Set(ids).size).toBe(1);
      expect(ids[0]).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(await getSetting("sync.device_id")).toBe(ids[0]);

      const before = sent.length;
      expect(await getDeviceId()).toBe(ids[0]);
      expect(sent.length).toBe(before);
    });

    it("after a rebuild deleted it, forgetDeviceId makes a new one; an empty value is replaced", async () => {
      const first = await getDeviceId();
      await sql("DELETE FROM settings WHERE key = 'sync.device_id'");
      forgetDeviceId();
      const second = await getDeviceId();
      expect(second).not.toBe(first);

      await setSetting("sync.device_id", "");
      forgetDeviceId();
      const third = await getDeviceId();
      expect(third).not.toBe("");
      expect(await getSetting("sync.device_id")).toBe(third);
    });

    it("is the one id of both windows when they ask at the same moment", async () => {
      for (let round = 0; round < 5; round++) {
        await sql("DELETE FROM settings WHERE key = 'sync.device_id'");
        // Each window's page reads the missing key before either writes, so
        // both make an id of their own and race to store it.
        let arrived = 0;
        let release: () => void = () => {};
        const barrier = new Promise<void>((res) => (release = res));
        const pages = [];
        for (const label of ["main", "quickentry"]) {
          // A page of its own: fresh modules, its own handle and kept id.
          vi.resetModules();
          const bridge = await import("../bridge");
          const changeLog = await import("./changeLog");
          const inner = host.transport(label);
          let held = false;
          bridge.setTransport({
            ...inner,
            invoke: async (cmd, args) => {
              const answer = await inner.invoke(cmd, args);
              if (!held && cmd === "sql:select") {
                held = true;
                if (++arrived === 2) release();
                await barrier;
              }
              return answer;
            },
          });
          pages.push(changeLog);
        }
        const ids = await Promise.all(pages.map((page) => page.getDeviceId()));
        expect(ids[0]).toBe(ids[1]);
        expect(await rows("SELECT value FROM settings WHERE key = 'sync.device_id'")).toEqual([{ value: ids[0] }]);
      }
    });
  });

  describe("the cursor", () => {
    it.each([
      ["missing", null, 0],
      ["empty", "", 0],
      ["blanks", "  ", 0],
      ["no number", "abc", 0],
      ["negative", "-5", 0],
      ["zero", "0", 0],
      ["infinite", "Infinity", 0],
      ["not a number", "NaN", 0],
      ["a whole number", "1234", 1234],
      ["a fraction", "12.5", 12.5],
    ])("reads %s as its number or 0", async (_, stored, cursor) => {
      await sql("DELETE FROM settings WHERE key = 'sync.cursor'");
      if (stored !== null) await setSetting("sync.cursor", stored);
      expect(await readCursor()).toBe(cursor);
    });

    it("writeCursor stores the decimal text", async () => {
      await writeCursor(1234);
      expect(await rows("SELECT value, typeof(value) AS kind FROM settings WHERE key = 'sync.cursor'")).toEqual([
        { value: "1234", kind: "text" },
      ]);
      expect(await readCursor()).toBe(1234);
    });
  });

  describe("field clocks", () => {
    it("reads only the fields asked for, and no query for none", async () => {
      await writeFieldClock("task", "t1", "title", { occurred_at: "2026-04-01T10:00:00Z", device_id: "x" });
      await writeFieldClock("task", "t1", "title", { occurred_at: "2026-04-01T11:00:00Z", device_id: "y" });
      await writeFieldClock("task", "t1", "notes", { occurred_at: "2026-04-01T09:00:00Z", device_id: "x" });
      const clocks = await readFieldClocks("task", "t1", ["title", "deadline"]);
      expect([...clocks]).toEqual([["title", { occurred_at: "2026-04-01T11:00:00Z", device_id: "y" }]]);

      const before = sent.length;
      expect((await readFieldClocks("task", "t1", [])).size).toBe(0);
      expect(sent.length).toBe(before);
    });
  });

  describe("logChanges", () => {
    it("keeps one record per field: the last value, moved to the end of the queue", async () => {
      await logChanges("task", "t1", { title: "Ett" });
      await logChanges("task", "t1", { notes: "anteckning" });
      await logChanges("task", "t1", { title: "Två" });
      await logChanges("task", "t1", { title: "Tre" });
      expect((await queue()).map((r) => [r.field, r.value])).toEqual([
        ["notes", "anteckning"],
        ["title", "Tre"],
      ]);
    });

    it("queues values as change-value texts and stamps each field's clock with this device", async () => {
      at("2026-04-01T10:00:00.700Z");
      await logChanges("heading", "h1", { collapsed: true, planner_bucket_id: null, sort_index: "a1", updated_at: "x" });
      expect((await queue()).map((r) => [r.field, r.value, r.occurred_at])).toEqual([
        ["collapsed", "1", "2026-04-01T10:00:00Z"],
        ["planner_bucket_id", null, "2026-04-01T10:00:00Z"],
        ["sort_index", "a1", "2026-04-01T10:00:00Z"],
      ]);
      const device = await getDeviceId();
      const clocks = await readFieldClocks("heading", "h1", ["collapsed", "planner_bucket_id", "sort_index", "updated_at"]);
      expect([...clocks]).toEqual(
        ["collapsed", "planner_bucket_id", "sort_index"].map((field) => [
          field,
          { occurred_at: "2026-04-01T10:00:00Z", device_id: device },
        ]),
      );
    });

    it("writes nothing, and reads nothing, for local fields and updated_at alone", async () => {
      const before = sent.length;
      await logChanges("task", "t1", { planner_dirty: 1, cache_state: "synced", updated_at: "2026-04-01T10:00:00Z" });
      await logChanges("comment", "c1", { planner_dirty: 1, planner_etag: "W/1", todo_completed: 0, cache_path: "/x" });
      expect(sent.length).toBe(before);
      expect(await countQueue()).toBe(0);
    });

    it.each([
      ["another device's later clock", "enhet-b", "2026-04-01T10:00:05Z", "2026-04-01T10:00:06Z"],
      ["another device's clock in the same second", "enhet-b", "2026-04-01T10:00:03Z", "2026-04-01T10:00:04Z"],
      ["another device's earlier clock", "enhet-b", "2026-04-01T10:00:01Z", "2026-04-01T10:00:03Z"],
      ["this device's own later clock", null, "2026-04-01T10:00:05Z", "2026-04-01T10:00:06Z"],
      ["this device's own clock in the same second", null, "2026-04-01T10:00:03Z", "2026-04-01T10:00:03Z"],
    ])("against %s stamps the change as the clock requires", async (_, device, clockTime, stamp) => {
      const self = await getDeviceId();
      await writeFieldClock("task", "t1", "title", { occurred_at: clockTime, device_id: device ?? self });
      at("2026-04-01T10:00:03.100Z");
      await logChanges("task", "t1", { title: "Ny" });
      expect((await queue())[0]?.occurred_at).toBe(stamp);
      expect((await readFieldClocks("task", "t1", ["title"])).get("title")).toEqual({
        occurred_at: stamp,
        device_id: self,
      });
    });

    it("keeps beating a peer whose clock runs an hour ahead, edit after edit", async () => {
      // The peer wrote the title at 11:00 by its clock, 10:00 by ours.
      const self = await getDeviceId();
      const peer = { occurred_at: "2026-04-01T11:00:00Z", device_id: "enhet-b" };
      await writeFieldClock("task", "t1", "title", peer);
      const stamps: string[] = [];
      for (const [instant, title] of [
        ["2026-04-01T10:00:00.000Z", "Första"],
        ["2026-04-01T10:00:30.000Z", "Andra"],
        ["2026-04-01T10:05:00.000Z", "Tredje"],
      ] as const) {
        at(instant);
        await logChanges("task", "t1", { title });
        const stamp = (await queue())[0]!.occurred_at;
        stamps.push(stamp);
        // What every device compares: this edit must beat the peer's and the one before it.
        expect(clockWins({ occurred_at: stamp, device_id: self }, peer)).toBe(true);
      }
      expect(stamps).toEqual(["2026-04-01T11:00:01Z", "2026-04-01T11:00:02Z", "2026-04-01T11:00:03Z"]);
    });

    it("refuses an entity type it does not know", async () => {
      await expect(logChanges("settings" as never, "k", { value: "1" })).rejects.toThrow(
        "Okänd entitetstyp i ändringsloggen: settings",
      );
    });
  });

  describe("changedFields", () => {
    it("keeps only the fields whose text differs from the stored row's", async () => {
      await insertTask("t1", "Titel");
      await sql("UPDATE tasks SET deadline = '2026-05-01' WHERE id = 't1'");
      expect(
        await changedFields("tasks", "t1", {
          title: "Titel",
          deadline: null,
          planner_dirty: false,
          when_type: "inbox",
          notes: "ny",
        }),
      ).toEqual({ deadline: null, notes: "ny" });
    });

    it("gives the whole map when no row has the id, and refuses a table that is not logged", async () => {
      expect(await changedFields("tasks", "saknas", { title: "x", notes: "" })).toEqual({ title: "x", notes: "" });
      await expect(changedFields("settings" as never, "k", {})).rejects.toThrow(
        "Tabellen förs inte i ändringsloggen: settings",
      );
    });
  });

  describe("columnDefaults", () => {
    it.each([
      ["tasks", { title: "", notes: "", when_type: "inbox", origin: "local", planner_dirty: "0", todo_completed: "0" }],
      ["projects", { notes: "", when_type: "anytime", is_shared: "0" }],
      ["attachments", { byte_size: "0", cache_state: "pending_upload", origin: "local" }],
      ["filters", { favorite: "1" }],
      ["notifications", { body: "" }],
    ] as const)("of %s come from the table's own description", async (table, expected) => {
      expect(await columnDefaults(table)).toEqual(expected);
    });
  });

  describe("logCreated", () => {
    it("logs a new area as created, name and sort_index; default and null columns are left out", async () => {
      await sql(
        "INSERT INTO areas (id, name, emoji, notes, sort_index, created_at, updated_at) VALUES ($1, $2, NULL, '', 'a0', $3, $3)",
        ["o1", "Hem", "2026-04-01T08:00:00Z"],
      );
      await logCreated("area", "areas", "o1");
      expect((await queue()).map((r) => [r.field, r.value])).toEqual([
        ["created", "1"],
        ["name", "Hem"],
        ["sort_index", "a0"],
      ]);
    });

    it("logs an untitled inbox task as created and sort_index only", async () => {
      await insertTask("t1");
      await logCreated("task", "tasks", "t1");
      expect(fields(await queue())).toEqual(["created", "sort_index"]);
    });

    it("keeps the table's column order, leaves out local and excluded columns", async () => {
      await insertTask("t1", "Läs");
      await sql(
        "UPDATE tasks SET deadline = '2026-05-01', when_type = 'anytime', planner_dirty = 1, todo_completed = 1 WHERE id = 't1'",
      );
      await logCreated("task", "tasks", "t1", ["deadline"]);
      expect((await queue()).map((r) => [r.field, r.value])).toEqual([
        ["created", "1"],
        ["title", "Läs"],
        ["when_type", "anytime"],
        ["sort_index", "a0"],
      ]);
    });

    it("does nothing for an id without a row, and refuses a table of another entity type", async () => {
      await logCreated("task", "tasks", "saknas");
      expect(await countQueue()).toBe(0);
      await expect(logCreated("task", "areas", "t1")).rejects.toThrow(
        "Tabellen hör inte till entitetstypen task: areas",
      );
    });
  });

  describe("logPurged", () => {
    it("drops every record of a row whose created record is still queued, and logs nothing", async () => {
      await insertTask("t1", "Skräp");
      await logCreated("task", "tasks", "t1");
      await logChanges("task", "t1", { notes: "x" });
      await logChanges("task", "t2", { title: "annan" });
      await logPurged("task", "t1");
      expect((await queue()).map((r) => [r.entity_id, r.field])).toEqual([["t2", "title"]]);
    });

    it("queues purged once the created record has been acknowledged", async () => {
      await insertTask("t1", "Klar");
      await logCreated("task", "tasks", "t1");
      await logChanges("task", "t1", { notes: "x" });
      await deleteAcknowledged((await pendingChanges()).map((c) => c.change_id));
      await logChanges("task", "t1", { notes: "y" });
      await logPurged("task", "t1");
      expect((await queue()).map((r) => [r.field, r.value])).toEqual([
        ["notes", "y"],
        ["purged", "1"],
      ]);
    });

    it("treats a created record the push is sending as sent: the purge is queued", async () => {
      await insertTask("t1", "På väg");
      await logCreated("task", "tasks", "t1");
      const sending = (await pendingChanges()).map((c) => c.change_id);
      markInFlight(sending);
      try {
        await logPurged("task", "t1");
        expect(fields(await queue()).at(-1)).toBe("purged");
      } finally {
        settleInFlight(sending);
      }
    });
  });

  describe("held-back records", () => {
    async function untitledTaskWithNotesAndTags(): Promise<void> {
      await insertTask("t1");
      await logCreated("task", "tasks", "t1");
      await logChanges("task", "t1", { notes: "utkast", tags: "g1,g2" });
      await logChanges("area", "o1", { name: "Hem" });
    }
    const handedOut = async () => (await pendingChanges()).map((c) => `${c.entity_id}.${c.field}`);

    it("an untitled new task with notes and tags is not handed out", async () => {
      await untitledTaskWithNotesAndTags();
      expect(await handedOut()).toEqual(["o1.name"]);
      expect(await countHeldBack()).toBe(4);
      expect(await countQueue()).toBe(5);
    });

    it.each([
      [
        "a checklist item",
        async () => {
          await sql(
            "INSERT INTO checklist_items (id, task_id, title, sort_index, created_at, updated_at) VALUES ('i1', 't1', 'Steg', 'a0', $1, $1)",
            ["2026-04-01T08:00:00Z"],
          );
          await logCreated("checklist_item", "checklist_items", "i1");
        },
        ["t1.created", "t1.sort_index", "t1.notes", "t1.tags", "o1.name", "i1.created", "i1.task_id", "i1.title", "i1.sort_index"],
      ],
      [
        "a soft-deleted comment",
        () =>
          sql(
            "INSERT INTO comments (id, task_id, written_at, deleted_at, created_at, updated_at) VALUES ('c1', 't1', $1, $1, $1, $1)",
            ["2026-04-01T08:00:00Z"],
          ),
        ["t1.created", "t1.sort_index", "t1.notes", "t1.tags", "o1.name"],
      ],
      [
        "an attachment",
        () =>
          sql(
            "INSERT INTO attachments (id, attachable_type, attachable_id, filename, sort_index, created_at, updated_at) " +
              "VALUES ('b1', 'task', 't1', 'a.pdf', 'a0', $1, $1)",
            ["2026-04-01T08:00:00Z"],
          ),
        ["t1.created", "t1.sort_index", "t1.notes", "t1.tags", "o1.name"],
      ],
      [
        "a title",
        async () => {
          await sql("UPDATE tasks SET title = 'Handla' WHERE id = 't1'");
          await logChanges("task", "t1", { title: "Handla" });
        },
        ["t1.created", "t1.sort_index", "t1.notes", "t1.tags", "o1.name", "t1.title"],
      ],
      [
        "a title of blanks",
        () => sql("UPDATE tasks SET title = '  ' WHERE id = 't1'"),
        ["t1.created", "t1.sort_index", "t1.notes", "t1.tags", "o1.name"],
      ],
    ])("are released by %s, in queue order", async (_, release, expected) => {
      await untitledTaskWithNotesAndTags();
      await release();
      expect(await handedOut()).toEqual(expected);
      expect(await countHeldBack()).toBe(0);
    });

    it("are not held once the created record has left the queue", async () => {
      await untitledTaskWithNotesAndTags();
      await sql("DELETE FROM change_queue WHERE field = 'created'");
      expect(await handedOut()).toEqual(["t1.sort_index", "t1.notes", "t1.tags", "o1.name"]);
    });
  });

  describe("batches and acknowledgement", () => {
    it("hands out the queue in order, batch by batch, as acknowledged records go", async () => {
      for (let i = 1; i <= 7; i++) await logChanges("tag", `g${i}`, { name: `tagg ${i}` });
      const first = await pendingChanges(3);
      expect(first.map((c) => c.entity_id)).toEqual(["g1", "g2", "g3"]);
      expect(Object.keys(first[0]!)).toEqual(["change_id", "entity_type", "entity_id", "field", "value", "occurred_at"]);

      // A batch sent again after a lost answer is the same batch.
      expect(await pendingChanges(3)).toEqual(first);

      await deleteAcknowledged(first.map((c) => c.change_id));
      expect((await pendingChanges(3)).map((c) => c.entity_id)).toEqual(["g4", "g5", "g6"]);
      expect((await pendingChanges()).map((c) => c.entity_id)).toEqual(["g4", "g5", "g6", "g7"]);
      expect(await countQueue()).toBe(4);

      const before = sent.length;
      await deleteAcknowledged([]);
      expect(sent.length).toBe(before);
      await deleteAcknowledged(["okänd"]);
      expect(await countQueue()).toBe(4);
    });

    it("gives every record a change id of its own, even when a field is replaced", async () => {
      await logChanges("tag", "g1", { name: "a" });
      const [before] = await pendingChanges();
      await logChanges("tag", "g1", { name: "b" });
      const [after] = await pendingChanges();
      expect(after!.change_id).not.toBe(before!.change_id);
      expect(after!.change_id).toMatch(/^[0-9a-f-]{36}$/);
    });
  });
});
