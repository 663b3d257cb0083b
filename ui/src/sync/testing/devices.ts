/// <reference types="node" />
// Test support: devices of one user that sync through the loopback fakes.
// Each device is a bridge host of its own (a test instance with its own
// folders, its own session bus and keyring, signed in through the fake
// identity platform) with a page of its own: a fresh module graph of the
// page's modules bound to that host. Never imported by the page.

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { vi } from "vitest";
import { startBridgeHost, type BridgeHost } from "../../bridge/host";
// @ts-expect-error: the fakes are plain JavaScript modules of the test tree.
import { API_SCOPE, startFakes } from "../../../../tests/fakes/fakes.mjs";
// @ts-expect-error: as above.
import { inSignInTurn, portBusy } from "../../../../tests/fakes/signInTurn.mjs";

export const TEST_IDENTIFIER = "se.vardekora.vimra.test";
export const API_URL = "https://backend.vimra.example";

export interface Fakes {
  port: number;
  caFile: string;
  state: { user: { id: string; displayName: string } } & Record<string, unknown>;
  reset(): void;
  /** The stateful drive of the fake Graph. */
  drive: FakeDrive;
  script(route: string, answers: unknown[]): void;
  addCapture(capture: Record<string, unknown>, oid?: string): void;
  backendLog(oid?: string): Record<string, unknown>[];
  /** The stateful Planner behind the fake Graph (tests/fakes/planner.mjs). */
  planner: PlannerFake;
  testNetwork(): { catch_all: string; ca_file: string };
  todo: FakeTodo;
  close(): Promise<void>;
}

/** The To Do lists of the fake Graph (tests/fakes/todo.mjs). */
export interface FakeTodo {
  reset(): void;
  flag(mail: {
    title?: string;
    externalId?: string;
    created?: string;
    due?: string;
    webUrl?: string;
    displayName?: string;
    completed?: string;
    linked?: false;
  }): { id: string; createdDateTime: string };
  complete(taskId: string, at?: string): void;
  reopen(taskId: string): void;
  unflag(taskId: string): void;
  keepStatus(taskId: string): void;
  task(taskId: string): { status: string } | null;
  setPageSize(size: number): void;
}

/** A task of the fake Planner as it stores it. */
export interface FakePlannerTask {
  id: string;
  planId: string;
  title: string;
  percentComplete: number;
  dueDateTime: string | null;
  completedDateTime: string | null;
  assignees: string[];
  etag: string;
  details: {
    etag: string;
    description: string;
    checklist: Record<string, { title: string; isChecked: boolean }>;
    references: Record<string, { alias?: string; type?: string }>;
  };
}

export interface PlannerFake {
  model: { pageSize: number; groups: unknown[]; now: () => number };
  reset(): void;
  addUser(id: string, displayName: string): void;
  addGroup(group: Record<string, unknown>): void;
  addPlan(plan: Record<string, unknown>): void;
  addBucket(bucket: Record<string, unknown>): void;
  addTask(task: Record<string, unknown>): FakePlannerTask;
  task(id: string): FakePlannerTask | undefined;
  editTask(id: string, fields: Record<string, unknown>): FakePlannerTask;
  deleteTask(id: string): void;
}

export interface FakeDrive {
  reset(): void;
  filesIn(root: string, folders?: string[]): { name: string; content: string; id: string; webUrl: string }[] | null;
  driveIdOf(root: string): string;
  allFiles(): { driveId: string; id: string; name: string }[];
  putFile(root: string, folders: string[], name: string, text: string): { driveId: string; itemId: string; webUrl: string };
}

export interface StartedFakes {
  fakes: Fakes;
  close(): Promise<void>;
}

export async function startTestFakes(): Promise<StartedFakes> {
  const dir = mkdtempSync(join(tmpdir(), "vimra-fakes-"));
  const fakes = (await startFakes(dir)) as Fakes;
  return {
    fakes,
    async close() {
      await fakes.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The page's modules a device's tests use, loaded for that device alone. */
export interface PageModules {
  bridge: typeof import("../../bridge");
  exchange: typeof import("../exchange");
  changeLog: typeof import("../../store/changeLog");
  tasks: typeof import("../../store/tasks");
  structure: typeof import("../../store/structure");
  db: typeof import("../../store/db");
  settings: typeof import("../../store/settings");
  purge: typeof import("../../store/purge");
  trash: typeof import("../../store/trash");
  moves: typeof import("../../store/moves");
  comments: typeof import("../../store/comments");
  external: typeof import("../../store/external");
  notifications: typeof import("../notifications");
  graph: typeof import("../graph");
  graphPlanner: typeof import("../graphPlanner");
  planner: typeof import("../planner");
  plannerReferences: typeof import("../plannerReferences");
  orchestration: typeof import("../orchestration");
  flaggedMail: typeof import("../flaggedMail");
  derivedIds: typeof import("../../store/derivedIds");
  appLog: typeof import("../../store/appLog");
  attachments: typeof import("../attachments");
  attachmentQueue: typeof import("../attachmentQueue");
  graphDrive: typeof import("../graphDrive");
}

export interface Device extends PageModules {
  name: string;
  host: BridgeHost;
  /** Rows of a query on this device's database. */
  rows<T = Record<string, unknown>>(query: string, values?: unknown[]): Promise<T[]>;
  close(): Promise<void>;
}

/** A private session bus with an unlocked keyring; its daemon's pid and address. */
function startKeyring(root: string): { address: string; pid: number } {
  const out = execFileSync("dbus-daemon", ["--session", "--fork", "--nosyslog", "--print-address=1", "--print-pid=1"], {
    encoding: "utf8",
  });
  const [address, pid] = out.trim().split("\n");
  const env = {
    ...process.env,
    DBUS_SESSION_BUS_ADDRESS: address!,
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
  };
  execFileSync("gnome-keyring-daemon", ["--unlock", "--components=secrets"], {
    env,
    input: "vimra-test",
    stdio: ["pipe", "ignore", "ignore"],
  });
  return { address: address!, pid: Number(pid) };
}

async function loadPage(host: BridgeHost): Promise<PageModules> {
  vi.resetModules();
  const bridge = await import("../../bridge");
  bridge.setTransport(host.transport("main"));
  return {
    bridge,
    exchange: await import("../exchange"),
    changeLog: await import("../../store/changeLog"),
    tasks: await import("../../store/tasks"),
    structure: await import("../../store/structure"),
    db: await import("../../store/db"),
    settings: await import("../../store/settings"),
    purge: await import("../../store/purge"),
    trash: await import("../../store/trash"),
    moves: await import("../../store/moves"),
    comments: await import("../../store/comments"),
    external: await import("../../store/external"),
    notifications: await import("../notifications"),
    graph: await import("../graph"),
    graphPlanner: await import("../graphPlanner"),
    planner: await import("../planner"),
    plannerReferences: await import("../plannerReferences"),
    orchestration: await import("../orchestration"),
    flaggedMail: await import("../flaggedMail"),
    derivedIds: await import("../../store/derivedIds"),
    appLog: await import("../../store/appLog"),
    attachments: await import("../attachments"),
    attachmentQueue: await import("../attachmentQueue"),
    graphDrive: await import("../graphDrive"),
  };
}

// Sign-ins take turns on the program's one sign-in port (tests/fakes/signInTurn.mjs).
export function signInTurn<T>(signIn: () => Promise<T>): Promise<T> {
  return inSignInTurn(async (): Promise<T> => {
    // A test run of another checkout that takes no turn may still hold the port a moment.
    for (let attempt = 1; ; attempt += 1) {
      try {
        return await signIn();
      } catch (failure) {
        if (!portBusy(failure instanceof Error ? failure.message : failure) || attempt >= 120) throw failure;
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
    }
  });
}

/**
 * A device signed in as the fakes' current user. Sign-ins take turns (the
 * sign-in listens on one fixed port): start devices one after the other.
 */
export async function startDevice(fakes: Fakes, name: string): Promise<Device> {
  const root = mkdtempSync(join(tmpdir(), `vimra-enhet-${name}-`));
  for (const folder of ["home", "data", "config", "cache", "runtime"]) {
    mkdirSync(join(root, folder), { recursive: true, mode: 0o700 });
  }
  const appDir = join(root, "data", TEST_IDENTIFIER);
  mkdirSync(appDir, { recursive: true, mode: 0o700 });
  writeFileSync(join(appDir, "test-network.json"), JSON.stringify(fakes.testNetwork()));
  writeFileSync(
    join(appDir, "entra.json"),
    JSON.stringify({ tenant_id: "tenant-t", client_id: "client-c", api_scope: API_SCOPE, api_url: API_URL }),
  );
  const keyring = startKeyring(root);
  let host: BridgeHost | undefined;
  const stopBus = () => {
    try {
      process.kill(keyring.pid);
    } catch {
      // already gone
    }
  };
  try {
    host = await startBridgeHost({
      root,
      args: ["--test-instance"],
      env: { DBUS_SESSION_BUS_ADDRESS: keyring.address },
    });
    const page = await loadPage(host);
    const status = await signInTurn(() => page.bridge.invoke<{ signed_in: boolean }>("sign_in"));
    if (!status.signed_in) throw new Error(`${name}: inloggningen misslyckades`);
    const started = host;
    return {
      ...page,
      name,
      host: started,
      rows: async <T>(query: string, values: unknown[] = []) =>
        (await page.db.getDatabase()).select<T>(query, values),
      async close() {
        page.bridge.setTransport(null);
        await started.close();
        stopBus();
        rmSync(root, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await host?.close();
    stopBus();
    rmSync(root, { recursive: true, force: true });
    throw error;
  }
}

/** The synced state of a device: every entity table's rows less the device-local columns and stamps. */
export async function syncedState(device: Device): Promise<Record<string, unknown[]>> {
  const local = new Set(["planner_dirty", "planner_etag", "todo_completed", "cache_path", "cache_state", "updated_at", "created_at"]);
  const state: Record<string, unknown[]> = {};
  for (const table of Object.values(device.changeLog.ENTITY_TABLES)) {
    const all = await device.rows<Record<string, unknown>>(`SELECT * FROM ${table} ORDER BY id`);
    state[table] = all.map((row) => Object.fromEntries(Object.entries(row).filter(([k]) => !local.has(k))));
  }
  state.task_tags = await device.rows("SELECT task_id, tag_id FROM task_tags ORDER BY task_id, tag_id");
  return state;
}
