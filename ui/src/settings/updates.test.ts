// Update checks and the seen-version bookkeeping against the real native
// side: a bridge host with the real updater service, run as a test instance
// so that its requests reach the loopback fake update host. Where a case is
// about the installed program, one answer is replaced: `is_test_instance`
// says no. Everything else (settings, log, the updater, TLS) is real.

import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { setTransport } from "../bridge";
import { bridgeHostPath, startBridgeHost, type BridgeHost } from "../bridge/host";
import { updater } from "../bridge/updater";
import type { Transport } from "../bridge/transport";
import { getDatabase } from "../store/db";
import { getSetting, setSetting } from "../store/settings";
import { startTestFakes, TEST_IDENTIFIER, type StartedFakes } from "../sync/testing/devices";
import {
  AUTO_UPDATE_SETTING,
  checkForUpdate,
  installUpdate,
  isAutoUpdateOn,
  markReleasesSeen,
  SEEN_VERSION_SETTING,
  setAutoUpdate,
  unseenReleases,
  whyNoUpdateChecks,
} from "./updates";

vi.setConfig({ testTimeout: 30_000 });

const MANIFEST = "GET updates.vimra.example/latest.json";

let fakes: StartedFakes;
let host: BridgeHost;
let root: string;
let page: Transport;
let commands: string[] = [];

/** This page's transport: the host's, recording each command; `installed` answers as the installed program. */
function usePage({ installed }: { installed: boolean }) {
  setTransport({
    ...page,
    invoke: (cmd, args) => {
      commands.push(cmd);
      if (cmd === "is_test_instance" && installed) return Promise.resolve(false);
      return page.invoke(cmd, args);
    },
  });
}

function manifest(version: string) {
  return {
    version,
    date: "2026-12-01T10:00:00Z",
    notes: "Snabbare synk",
    platforms: { "linux-x86_64": { url: `https://updates.vimra.example/vimra-${version}.tar.gz`, signature: "c2ln" } },
  };
}
const serveManifest = (...answers: { status: number; body: string }[]) => fakes.fakes.script(MANIFEST, answers);
const offering = (version: string) => ({ status: 200, body: JSON.stringify(manifest(version)) });
const manifestRequests = () =>
  (fakes.fakes.state.requests as { host: string; path: string }[]).filter(
    (r) => r.host === "updates.vimra.example" && r.path === "/latest.json",
  ).length;

async function logLines(): Promise<{ level: string; message: string; data: unknown }[]> {
  await new Promise((resolve) => setTimeout(resolve, 50));
  const db = await getDatabase();
  const lines = await db.select<{ level: string; message: string; data: string | null }>(
    "SELECT level, message, data FROM app_log WHERE area = 'uppdatering' ORDER BY seq",
  );
  return lines.map((l) => ({ level: l.level, message: l.message, data: l.data === null ? null : JSON.parse(l.data) }));
}

/** A test instance in `root`'s folders, its requests going to the fakes. */
function startHost(root: string, binary?: string): Promise<BridgeHost> {
  for (const folder of ["home", "data", "config", "cache", "runtime"]) mkdirSync(join(root, folder), { mode: 0o700 });
  const appDir = join(root, "data", TEST_IDENTIFIER);
  mkdirSync(appDir, { mode: 0o700 });
  writeFileSync(join(appDir, "test-network.json"), JSON.stringify(fakes.fakes.testNetwork()));
  return startBridgeHost({ root, args: ["--test-instance"], binary });
}

beforeAll(async () => {
  fakes = await startTestFakes();
  root = mkdtempSync(join(tmpdir(), "vimra-uppdatering-"));
  host = await startHost(root);
  page = host.transport("main");
}, 60_000);

afterAll(async () => {
  setTransport(null);
  await host?.close();
  rmSync(root, { recursive: true, force: true });
  await fakes?.close();
});

beforeEach(async () => {
  for (const method of ["debug", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  usePage({ installed: true });
  const db = await getDatabase();
  await db.execute("DELETE FROM app_log");
  await db.execute("DELETE FROM settings");
  await db.execute("DELETE FROM change_queue");
  fakes.fakes.reset();
  commands = [];
});

describe("the automatic-update setting", () => {
  it.each<[stored: string | null, on: boolean]>([
    [null, true],
    ["1", true],
    ["0", false],
    ["", true],
    ["nej", true],
  ])("stored %j reads as %s", async (stored, on) => {
    if (stored !== null) await setSetting(AUTO_UPDATE_SETTING, stored);
    expect(await isAutoUpdateOn()).toBe(on);
  });

  it("is stored as 1 or 0", async () => {
    await setAutoUpdate(false);
    expect(await getSetting(AUTO_UPDATE_SETTING)).toBe("0");
    await setAutoUpdate(true);
    expect(await getSetting(AUTO_UPDATE_SETTING)).toBe("1");
  });
});

describe("checkForUpdate on the installed program", () => {
  it("with automatic updates off: no check and no log line, while a manual check still finds the offer", async () => {
    await setAutoUpdate(false);
    serveManifest(offering("2.1.0"));
    expect(await checkForUpdate()).toBeNull();
    expect(commands).not.toContain("updater:check");
    expect(manifestRequests()).toBe(0);
    expect(await logLines()).toEqual([]);

    const offer = await checkForUpdate(true);
    expect(offer?.version).toBe("2.1.0");
    expect(manifestRequests()).toBe(1);
    expect(await logLines()).toEqual([{ level: "info", message: "Version 2.1.0 finns att hämta", data: null }]);
  });

  type Case = [what: string, manual: boolean, answer: { status: number; body: string }, version: string | null, log: unknown[]];
  it.each<Case>([
    ["automatic, an offer", false, offering("2.1.0"), "2.1.0", [{ level: "info", message: "Version 2.1.0 finns att hämta", data: null }]],
    ["automatic, nothing newer", false, offering("2.0.0"), null, []],
    ["manual, nothing newer", true, offering("2.0.0"), null, [{ level: "info", message: "Ingen nyare version finns", data: null }]],
    [
      "a host that fails",
      true,
      { status: 500, body: "" },
      null,
      [
        {
          level: "warn",
          message: "Kunde inte fråga efter uppdateringar",
          data: { fel: "kunde inte hämta versionsfilen: servern svarade 500 Internal Server Error" },
        },
      ],
    ],
  ])("%s", async (_what, manual, answer, version, log) => {
    serveManifest(answer);
    expect((await checkForUpdate(manual))?.version ?? null).toBe(version);
    expect(await logLines()).toEqual(log);
  });
});

describe("checkForUpdate on a test instance", () => {
  it.each<[what: string, transport: () => void]>([
    ["that says so", () => usePage({ installed: false })],
    [
      "that cannot say",
      () =>
        setTransport({ ...page, invoke: (cmd, args) => (commands.push(cmd), cmd === "is_test_instance" ? Promise.reject("borta") : page.invoke(cmd, args)) }),
    ],
  ])("%s never asks the host; only a manual check says why", async (_what, transport) => {
    transport();
    serveManifest(offering("2.1.0"), offering("2.1.0"));
    expect(await checkForUpdate()).toBeNull();
    expect(await logLines()).toEqual([]);
    expect(await checkForUpdate(true)).toBeNull();
    expect(await logLines()).toEqual([{ level: "info", message: "Testinstansen letar inte efter uppdateringar", data: null }]);
    expect(commands).not.toContain("updater:check");
    expect(manifestRequests()).toBe(0);
  });
});

describe("checkForUpdate on a system-wide installation", () => {
  // The host's program copied under a prefix beside its own desktop entry,
  // as the Debian package lays it out: the package manager updates it.
  let systemRoot: string;
  let systemHost: BridgeHost;
  beforeAll(async () => {
    systemRoot = mkdtempSync(join(tmpdir(), "vimra-systemet-"));
    mkdirSync(join(systemRoot, "prefix", "bin"), { recursive: true });
    mkdirSync(join(systemRoot, "prefix", "share", "applications"), { recursive: true });
    copyFileSync(bridgeHostPath(), join(systemRoot, "prefix", "bin", "vimra_bridge_host"));
    writeFileSync(join(systemRoot, "prefix", "share", "applications", `${TEST_IDENTIFIER}.desktop`), "[Desktop Entry]\n");
    systemHost = await startHost(systemRoot, join(systemRoot, "prefix", "bin", "vimra_bridge_host"));
    await systemHost.transport("main").invoke("sql:load", { db: "sqlite:vimra.db" });
  }, 60_000);
  afterAll(async () => {
    await systemHost?.close();
    rmSync(systemRoot, { recursive: true, force: true });
  });

  it("asks no one, logs nothing, and says why; the updater refuses a check too", async () => {
    const system = systemHost.transport("main");
    setTransport({ ...system, invoke: (cmd, args) => (commands.push(cmd), cmd === "is_test_instance" ? Promise.resolve(false) : system.invoke(cmd, args)) });
    serveManifest(offering("2.1.0"), offering("2.1.0"));
    const reason =
      "Vimra är installerat för hela datorn och uppdateras genom systemets pakethanterare (till exempel apt), så appen letar inte själv efter nya versioner.";
    expect(await whyNoUpdateChecks()).toBe(reason);
    expect(await checkForUpdate()).toBeNull();
    expect(await checkForUpdate(true)).toBeNull();
    expect(commands).not.toContain("updater:check");
    await expect(updater.check()).rejects.toBe(reason);
    expect(manifestRequests()).toBe(0);
    expect(await logLines()).toEqual([]);
  });

  it("the program run from its build folder asks", async () => {
    expect(await whyNoUpdateChecks()).toBeNull();
  });
});

describe("installUpdate", () => {
  it("logs the push that could not go out and the installation that failed, and does not restart", async () => {
    // A queued change, and no one signed in to send it.
    await (await getDatabase()).execute(
      "INSERT INTO change_queue (change_id, entity_type, entity_id, field, value, occurred_at) " +
        "VALUES ('c1', 'task', 't1', 'title', 'x', '2026-05-13T10:00:00Z')",
    );
    serveManifest(offering("2.1.0"));
    const offer = (await checkForUpdate(true))!;
    await expect(installUpdate(offer)).rejects.toBeTruthy();
    expect(commands).toContain("updater:download_and_install");
    expect(commands).not.toContain("process:restart");
    const lines = await logLines();
    expect(lines.map((l) => [l.level, l.message])).toEqual([
      ["info", "Version 2.1.0 finns att hämta"],
      ["info", "Installerar version 2.1.0"],
      ["warn", "Kön gick inte att skicka före omstarten"],
      ["error", "Uppdateringen gick inte att installera"],
    ]);
    expect(lines[3]!.data).toEqual({ fel: expect.any(String) });
  });
});

describe("release notes seen", () => {
  it("a first start shows nothing and records the running version", async () => {
    expect(await unseenReleases()).toEqual([]);
    expect(await getSetting(SEEN_VERSION_SETTING)).toBe("2.0.0");
  });

  it.each<[seen: string, shown: string[]]>([
    ["1.3.0", ["2.0.0", "1.5.0", "1.4.0"]],
    ["0.9.0", ["2.0.0"]],
    ["2.0.0", []],
  ])("after %s the notes of %j are news, until they are marked seen", async (seen, shown) => {
    await setSetting(SEEN_VERSION_SETTING, seen);
    expect((await unseenReleases()).map((n) => n.version)).toEqual(shown);
    await markReleasesSeen();
    expect(await unseenReleases()).toEqual([]);
  });
});
