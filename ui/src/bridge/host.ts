/// <reference types="node" />
// A transport for the page's tests under Node: it starts the test bridge host
// (the native side on the headless shell, built as
// build/tests/bridge_host/vimra_bridge_host) and talks to it in JSON lines, so
// that the store runs against the real database service and real files.
//
// Each host gets its own temporary per-user folders (HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR), removed again by close()
// unless the caller handed in its own root. One host serves both windows:
// transport("main") and transport("quickentry") act as the two pages.
//
// The host's path: $VIMRA_BRIDGE_HOST, else tests/bridge_host/vimra_bridge_host
// in the build folder ($VIMRA_BUILD_DIR, default build/ at the repository's
// root). Never part of the page's bundle: nothing the page loads imports it.
//
// Lines (see tests/bridge_host/main.cpp): the host first writes
// {"ready": {"identifier", "dataDir"}}; a call is {"id", "window", "cmd",
// "args"} and its answer {"id", "ok"} or {"id", "err"}; an event arrives as
// {"event", "window", "payload"}.

import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { ShellEvent } from "./shell";
import type { Transport } from "./transport";

export interface BridgeHost {
  /** The application identifier the host was built with. */
  readonly identifier: string;
  /** The application's per-user folder, where vimra.db lives. */
  readonly dataDir: string;
  /** The temporary root that holds the per-user folders. */
  readonly root: string;
  /** The transport of the page in window `label`. */
  transport(label?: string): Transport;
  /** Ends the host (it answers what is running first) and removes its folders. */
  close(): Promise<void>;
  /** Kills the host at once, as a crash or a kill -9 would; its folders stay. */
  kill(): Promise<void>;
}

export interface BridgeHostOptions {
  /** Root of the per-user folders; kept by close(). Default: a new temporary folder. */
  root?: string;
  /** Arguments of the host ("--test-instance" for the test network). Default: none. */
  args?: readonly string[];
  /** More environment for the host (a session bus of its own, say). */
  env?: Readonly<Record<string, string>>;
  /** The executable to run in place of bridgeHostPath() (a copy of it laid out as an installation, say). */
  binary?: string;
}

type Pending = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };
type Listener = (e: ShellEvent) => void;

const STDERR_KEPT = 4000;

/**
 * Calls `onLine` with every line of `input`, decoded as UTF-8. The lines are
 * cut on the raw bytes (a newline byte never occurs inside a multi-byte
 * character) and each is decoded once when it is complete, so a long answer
 * costs time in proportion to its length; node's readline looks through
 * everything gathered so far for every new piece, which makes an answer of
 * some megabytes cost tens of milliseconds.
 */
function onLines(input: NodeJS.ReadableStream, onLine: (line: string) => void): void {
  let pending: Buffer[] = [];
  input.on("data", (chunk: Buffer) => {
    let start = 0;
    for (let end = chunk.indexOf(10); end !== -1; end = chunk.indexOf(10, start)) {
      pending.push(chunk.subarray(start, end));
      const line = pending.length === 1 ? pending[0]! : Buffer.concat(pending);
      pending = [];
      onLine(line.toString("utf8"));
      start = end + 1;
    }
    if (start < chunk.length) pending.push(chunk.subarray(start));
  });
  input.on("end", () => {
    if (pending.length > 0) onLine(Buffer.concat(pending).toString("utf8"));
    pending = [];
  });
}

/** Where the bridge host executable is expected. */
export function bridgeHostPath(): string {
  const fromEnv = process.env.VIMRA_BRIDGE_HOST;
  if (fromEnv) return resolve(fromEnv);
  const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
  const build = resolve(repo, process.env.VIMRA_BUILD_DIR ?? "build");
  return join(build, "tests/bridge_host/vimra_bridge_host");
}

export async function startBridgeHost(options: BridgeHostOptions = {}): Promise<BridgeHost> {
  const binary = options.binary ?? bridgeHostPath();
  if (!existsSync(binary)) {
    throw new Error(
      `bryggvärden saknas: ${binary}; bygg den (cmake --build build --target vimra_bridge_host) ` +
        `eller ange VIMRA_BRIDGE_HOST`,
    );
  }
  const ownsRoot = options.root === undefined;
  const root = options.root ?? mkdtempSync(join(tmpdir(), "vimra-brygga-"));
  const folders = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
  };
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true, mode: 0o700 });

  const child = spawn(binary, [...(options.args ?? [])], {
    env: { ...process.env, ...options.env, ...folders },
    stdio: ["pipe", "pipe", "pipe"],
  });

  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk: string) => {
    stderr = (stderr + chunk).slice(-STDERR_KEPT);
  });

  const pending = new Map<number, Pending>();
  const listeners = new Map<string, Map<string, Set<Listener>>>();
  let nextId = 1;
  let ended: string | null = null;
  let announceReady: (ready: { identifier: string; dataDir: string }) => void = () => {};
  let failReady: (reason: string) => void = () => {};
  const ready = new Promise<{ identifier: string; dataDir: string }>((res, rej) => {
    announceReady = res;
    failReady = rej;
  });

  const exited = new Promise<void>((res) => {
    const end = (why: string) => {
      if (ended !== null) return;
      const detail = stderr.trim();
      ended = `bryggvärden avslutades (${why})${detail ? `: ${detail}` : ""}`;
      failReady(ended);
      for (const p of pending.values()) p.reject(ended);
      pending.clear();
      res();
    };
    child.on("error", (error) => end(error.message));
    // "close" comes after the last line of output has been read, unlike "exit".
    child.on("close", (code, signal) => end(signal ? `signal ${signal}` : `kod ${code}`));
    // Writing to a host that has ended is reported by "close"; nothing to add.
    child.stdin.on("error", () => {});
  });

  onLines(child.stdout, (line) => {
    if (line.trim() === "") return;
    let message: Record<string, unknown>;
    try {
      message = JSON.parse(line) as Record<string, unknown>;
    } catch {
      stderr = (stderr + `\n[brygga] oläsbar rad: ${line}`).slice(-STDERR_KEPT);
      return;
    }
    if ("ready" in message) {
      announceReady(message.ready as { identifier: string; dataDir: string });
    } else if ("event" in message) {
      const handlers = listeners.get(String(message.window))?.get(String(message.event));
      for (const handler of [...(handlers ?? [])]) {
        handler({ event: String(message.event), payload: message.payload });
      }
    } else if (typeof message.id === "number") {
      const p = pending.get(message.id);
      if (!p) return;
      pending.delete(message.id);
      if ("err" in message) p.reject(message.err);
      else p.resolve(message.ok);
    }
  });

  function send(window: string, cmd: string, args: Record<string, unknown> | undefined): Promise<unknown> {
    if (ended !== null) return Promise.reject(ended);
    const id = nextId++;
    return new Promise((res, rej) => {
      pending.set(id, { resolve: res, reject: rej });
      child.stdin.write(`${JSON.stringify({ id, window, cmd, args: args ?? {} })}\n`);
    });
  }

  const { identifier, dataDir } = await ready.catch((reason) => {
    if (ownsRoot) rmSync(root, { recursive: true, force: true });
    throw new Error(String(reason));
  });

  return {
    identifier,
    dataDir,
    root,
    transport(label = "main"): Transport {
      return {
        label,
        invoke: (cmd, args) => send(label, cmd, args),
        listen(event, handler) {
          const byEvent = listeners.get(label) ?? new Map<string, Set<Listener>>();
          listeners.set(label, byEvent);
          const set = byEvent.get(event) ?? new Set<Listener>();
          byEvent.set(event, set);
          const entry: Listener = (e) => handler(e);
          set.add(entry);
          return () => {
            set.delete(entry);
          };
        },
        async emit(event, payload) {
          await send(label, "event:emit", { event, payload: payload ?? null });
        },
      };
    },
    async close() {
      child.stdin.end();
      await exited;
      if (ownsRoot) rmSync(root, { recursive: true, force: true });
    },
    async kill() {
      child.kill("SIGKILL");
      await exited;
    },
  };
}
