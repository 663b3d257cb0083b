// The head of the store against the real native side: the bridge host with its
// database service and a real vimra.db in a temporary folder. The two time
// functions need no host; they run under a fixed clock and time zone.

import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type Transport } from "../bridge";
import { startBridgeHost } from "../bridge/host";
import { getDatabase, nowIso, todayLocal } from "./db";
import { usePageHost } from "../test/testRows";
import { getSetting, loadAccount, setSetting, storeAccount, writeSetting } from "./settings";

const ORIGINAL_TZ = process.env.TZ;

function at(instant: string): void {
  vi.useFakeTimers({ now: new Date(instant), toFake: ["Date"] });
}

afterEach(() => {
  vi.useRealTimers();
  if (ORIGINAL_TZ === undefined) delete process.env.TZ;
  else process.env.TZ = ORIGINAL_TZ;
});

describe("nowIso and todayLocal", () => {
  it("nowIso cuts the milliseconds off without rounding", () => {
    at("2026-03-14T12:34:56.789Z");
    expect(nowIso()).toBe("2026-03-14T12:34:56Z");
  });

  it.each([
    ["Europe/Stockholm", "2026-01-14T23:05:00.000Z", "2026-01-15"],
    ["Asia/Tokyo", "2026-06-30T15:00:30.000Z", "2026-07-01"],
    ["Pacific/Kiritimati", "2026-12-31T10:01:00.000Z", "2027-01-01"],
    ["America/New_York", "2026-01-15T04:59:00.000Z", "2026-01-14"],
  ])("in %s at %s it is already (or still) %s locally", (zone, instant, today) => {
    process.env.TZ = zone;
    at(instant);
    expect(todayLocal()).toBe(today);
    expect(nowIso()).toBe(instant.replace(".000Z", "Z"));
  });
});

describe("settings and the account through the bridge host", () => {
  usePageHost();

  async function clear(...keys: string[]): Promise<void> {
    const db = await getDatabase();
    for (const key of keys) await db.execute("DELETE FROM settings WHERE key = $1", [key]);
  }
  async function rows(key: string) {
    const db = await getDatabase();
    return db.select("SELECT key, value, updated_at FROM settings WHERE key = $1", [key]);
  }

  it("creates the database with all twelve migrations on the first load", async () => {
    const db = await getDatabase();
    expect(await db.select("SELECT version, description FROM _migrations ORDER BY version")).toEqual([
      { version: 1, description: "grundschema" },
      { version: 2, description: "planner_kommentarer" },
      { version: 3, description: "molnstadning" },
      { version: 4, description: "bilagor_fran_planner" },
      { version: 5, description: "logg" },
      { version: 6, description: "aviseringar" },
      { version: 7, description: "index" },
      { version: 8, description: "raknare" },
      { version: 9, description: "sidopanel_och_papperskorg" },
      { version: 10, description: "vy_och_projektsiffror" },
      { version: 11, description: "filtersiffror" },
      { version: 12, description: "projektsiffror_andrade" },
    ]);
    expect(await getDatabase()).toBe(db);
  });

  it("setSetting twice keeps one row with the second value and time", async () => {
    at("2026-05-01T08:00:00.250Z");
    await setSetting("ui.farglage", "dark");
    at("2026-05-01T09:30:15.999Z");
    await setSetting("ui.farglage", "light");
    expect(await rows("ui.farglage")).toEqual([
      { key: "ui.farglage", value: "light", updated_at: "2026-05-01T09:30:15Z" },
    ]);
  });

  it("writeSetting is the same upsert", async () => {
    await writeSetting("sync.cursor", "41");
    await writeSetting("sync.cursor", "42");
    expect(await getSetting("sync.cursor")).toBe("42");
    expect(await rows("sync.cursor")).toHaveLength(1);
  });

  it("getSetting tells a missing key from an empty value", async () => {
    await clear("hint.systemfaltet");
    expect(await getSetting("hint.systemfaltet")).toBeNull();
    await setSetting("hint.systemfaltet", "");
    expect(await getSetting("hint.systemfaltet")).toBe("");
  });

  describe("loadAccount", () => {
    beforeEach(() => clear("konto.oid", "konto.namn"));

    it.each([
      ["nothing stored", {}, null],
      ["an empty oid", { "konto.oid": "", "konto.namn": "Anna" }, null],
      ["an oid without a name", { "konto.oid": "0f1e" }, { oid: "0f1e", namn: "" }],
      ["an oid and a name", { "konto.oid": "0f1e", "konto.namn": "Anna Ek" }, { oid: "0f1e", namn: "Anna Ek" }],
    ])("with %s", async (_, stored: Record<string, string>, expected) => {
      for (const [key, value] of Object.entries(stored)) await setSetting(key, value);
      expect(await loadAccount()).toEqual(expected);
    });
  });

  describe("storeAccount", () => {
    beforeEach(async () => {
      await clear("konto.oid", "konto.namn");
      await storeAccount("0f1e", "Anna Ek");
    });

    it("writes the id and the name", async () => {
      await storeAccount("9a8b", "Bo Al");
      expect(await loadAccount()).toEqual({ oid: "9a8b", namn: "Bo Al" });
    });

    it("with an empty id leaves both keys as they were", async () => {
      const before = [await rows("konto.oid"), await rows("konto.namn")];
      await storeAccount("", "Någon Annan");
      expect([await rows("konto.oid"), await rows("konto.namn")]).toEqual(before);
    });
  });

  it("passes a refused statement's text on unchanged", async () => {
    const db = await getDatabase();
    await expect(db.execute("INSERT INTO app_log (at, level, area, message) VALUES ($1, $2, $3, $4)", [
      nowIso(),
      "debug",
      "app",
      "m",
    ])).rejects.toBe("databasfrågan misslyckades: CHECK constraint failed: level IN ('info', 'warn', 'error')");
  });
});

describe("a failed load", () => {
  it("stays the page's handle: later reads fail with the same error and nothing is loaded again", async () => {
    const host = await startBridgeHost();
    try {
      const file = join(host.dataDir, "vimra.db");
      writeFileSync(file, "det här är ingen SQLite-databas\n".repeat(64));

      // A fresh page: its own modules, its own handle.
      vi.resetModules();
      const bridge = await import("../bridge");
      const settings = await import("./settings");
      const sent: string[] = [];
      const inner = host.transport("main");
      const counting: Transport = {
        ...inner,
        invoke: (cmd, args) => {
          sent.push(cmd);
          return inner.invoke(cmd, args);
        },
      };
      bridge.setTransport(counting);

      const first = await settings.getSetting("ui.farglage").then(
        () => "loaded",
        (reason: unknown) => reason,
      );
      expect(first).toBe("kan inte ladda databasen sqlite:vimra.db: databasfilen är skadad");

      rmSync(file); // a new load would succeed now
      await expect(settings.getSetting("ui.farglage")).rejects.toBe(first);
      await expect(settings.setSetting("ui.farglage", "dark")).rejects.toBe(first);
      expect(sent).toEqual(["sql:load"]);

      // Only a reloaded page loads again.
      vi.resetModules();
      const reloaded = await import("../bridge");
      reloaded.setTransport(inner);
      const reloadedSettings = await import("./settings");
      await expect(reloadedSettings.getSetting("ui.farglage")).resolves.toBeNull();
      reloaded.setTransport(null);
    } finally {
      await host.close();
    }
  });
});
