// The real executable under WebKitWebDriver: the driver launches it with its
// own environment, so every run gets fresh per-user folders and the given X
// display. The session starts in the "main" view.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterEach } from "node:test";
import { fileURLToPath } from "node:url";

import { startSessionBus } from "./dbus.mjs";
import { makeUserFolders } from "./folders.mjs";
import { Output, childPids, commandLine, exitOf, isAlive, stopChild, stopPid, track } from "./processes.mjs";
import { sleep, waitFor } from "./wait.mjs";
import { startDriver } from "./webdriver.mjs";

export const REPO_ROOT = fileURLToPath(new URL("../../../", import.meta.url));

// The test instance: only it lets a WebDriver session drive its windows.
// VIMRA_BIN may be relative to the repository root (e.g. build-asan/vimra-test).
export const VIMRA_BIN = resolve(REPO_ROOT, process.env.VIMRA_BIN ?? join("build", "vimra-test"));
// The program as it is released, for the checks that it keeps WebDriver out.
export const VIMRA_RELEASE_BIN = resolve(REPO_ROOT, process.env.VIMRA_RELEASE_BIN ?? join("build", "vimra"));

// `busServices` maps D-Bus names to the command line the run's session bus
// starts for them on demand ({"org.freedesktop.FileManager1": "/bin/sleep 20"}
// plays a service that never answers).
export async function startApp({
  display,
  args = [],
  bin = VIMRA_BIN,
  sessionTimeoutMs = 30_000,
  scriptTimeoutMs = 10_000,
  recordExit = false,
  busServices = {},
  // Per-user folders of an earlier run (makeUserFolders), to start again on
  // the same data; the caller then removes them. Fresh ones by default.
  userFolders = null,
} = {}) {
  if (!display) throw new Error("startApp needs an X display");
  const folders = userFolders ? { ...userFolders, remove() {} } : makeUserFolders();
  let bus;
  let driver;
  try {
    const env = { ...process.env, ...folders.env, DISPLAY: display, GDK_BACKEND: "x11" };
    delete env.WAYLAND_DISPLAY;
    delete env.DBUS_SESSION_BUS_ADDRESS;
    writeBusServices(env.XDG_DATA_HOME, busServices);
    bus = await startSessionBus({ env });
    env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    driver = await startDriver({ env });
    const exitFile = recordExit ? join(folders.root, "exit-status") : null;
    const launched = recordExit ? writeExitRecorder(folders.root, bin, exitFile) : bin;
    const capabilities = {
      "webkitgtk:browserOptions": { binary: launched, args },
      timeouts: { script: scriptTimeoutMs },
    };
    const timings = { sessionRequested: performance.now() };
    const session = await endedEarly(
      driver,
      driver.client.newSession(capabilities, { timeoutMs: sessionTimeoutMs }),
    );
    timings.sessionAnswered = performance.now();
    return new AppRun({ session, driver, bus, env, folders, bin, timings, exitFile });
  } catch (e) {
    let failure = e;
    if (driver) {
      const output = `--- stdout ---\n${driver.stdout.text}--- stderr ---\n${driver.stderr.text}`;
      failure = new Error(`${e.message}\n${output}`, { cause: e });
      for (const pid of childPids(driver.process.pid)) await stopPid(pid);
      await driver.stop();
    }
    await bus?.stop();
    folders.remove();
    throw failure;
  }
}

// The pages of the program run under a content-security policy, and the
// engine reports every load or script it refuses on the standard error
// stream ("CONSOLE SECURITY ERROR Refused to …"). A refusal that a test did
// not provoke on purpose (and take with takePolicyRefusals) fails the test it
// happened in: a screen that needs something the policy forbids is broken.
const POLICY_REFUSAL = /CONSOLE SECURITY ERROR .*(Content Security Policy|Refused to)/;
const runs = new Set();
const underTest = Boolean(process.env.NODE_TEST_CONTEXT) || /\.test\.mjs$/.test(process.argv[1] ?? "");
if (underTest) {
  afterEach(() => {
    const refused = [...runs].flatMap((run) => run.takePolicyRefusals());
    for (const run of runs) if (!run.isRunning()) runs.delete(run);
    if (refused.length > 0) throw new Error(`the page broke its content-security policy:\n${refused.join("\n")}`);
  });
}

// The session bus reads $XDG_DATA_HOME/dbus-1/services at its start.
function writeBusServices(dataHome, services) {
  const folder = join(dataHome, "dbus-1", "services");
  for (const [name, exec] of Object.entries(services)) {
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `${name}.service`), `[D-BUS Service]\nName=${name}\nExec=${exec}\n`);
  }
}

// The driver only reports how the browser ended through the session, so with
// `recordExit` it launches this script, which runs the app with the driver's
// arguments and keeps its exit status in `exitFile` (a signal shows as
// 128 + its number). The file appears whole, once the app has ended.
function writeExitRecorder(folder, bin, exitFile) {
  const quote = (text) => `'${text.replaceAll("'", `'\\''`)}'`;
  const script = join(folder, "vimra-exit-status.sh");
  writeFileSync(
    script,
    [
      "#!/bin/sh",
      `${quote(bin)} "$@"`,
      `echo "$?" > ${quote(`${exitFile}.ny`)}`,
      `mv ${quote(`${exitFile}.ny`)} ${quote(exitFile)}`,
      "",
    ].join("\n"),
  );
  chmodSync(script, 0o700);
  return script;
}

// The driver keeps waiting for a browser that has died; notice it sooner.
// An app that ends before we have even seen it still costs the full wait.
async function endedEarly(driver, request) {
  let watching = true;
  const watch = (async () => {
    const seen = new Set();
    while (watching) {
      for (const pid of childPids(driver.process.pid)) seen.add(pid);
      const gone = [...seen].find((pid) => !isAlive(pid));
      if (gone) throw new Error(`the app (pid ${gone}) ended before the session started`);
      await sleep(50);
    }
  })();
  try {
    return await Promise.race([request, watch]);
  } finally {
    watching = false;
    request.catch(() => {});
    watch.catch(() => {});
  }
}

export class AppRun {
  #untrackApp;
  #stopped = false;
  #policyLinesSeen = 0;

  constructor({ session, driver, bus, env, folders, bin, timings, exitFile = null }) {
    this.session = session;
    this.driver = driver;
    this.bus = bus;
    this.env = env;
    this.folders = folders;
    this.bin = bin;
    this.timings = timings;
    this.exitFile = exitFile;
    // The app is the driver's child, or its grandchild under the exit recorder.
    const children = childPids(driver.process.pid);
    const candidates = [...children, ...children.flatMap((pid) => childPids(pid))];
    this.pid = candidates.find((pid) => commandLine(pid)[0] === bin) ?? children[0];
    this.#untrackApp = this.pid ? track(this.pid) : () => {};
    this.deleteError = null;
    runs.add(this);
  }

  // The policy refusals the engine has reported since the last call.
  takePolicyRefusals() {
    const lines = this.stderr.text.split("\n").slice(0, -1);
    const fresh = lines.slice(this.#policyLinesSeen);
    this.#policyLinesSeen = lines.length;
    return fresh.filter((line) => POLICY_REFUSAL.test(line));
  }

  // The app's stdout and stderr reach us through the driver's.
  get stdout() {
    return this.driver.stdout;
  }

  get stderr() {
    return this.driver.stderr;
  }

  isRunning() {
    return this.pid !== undefined && isAlive(this.pid);
  }

  // The app's exit status as the exit recorder kept it (see startApp's
  // `recordExit`), once the app has ended.
  waitForExitStatus({ timeoutMs = 10_000 } = {}) {
    if (!this.exitFile) throw new Error("the app was started without recordExit");
    // Until the app has ended the file is missing and reading it throws.
    return waitFor(() => readFileSync(this.exitFile, "utf8").trim(), {
      timeoutMs,
      what: "the app to end and its exit status to be kept",
    });
  }

  // Polls the current view until its first render has happened.
  waitUntilReady({ timeoutMs = 20_000, intervalMs = 50 } = {}) {
    return waitFor(() => this.session.execute('return document.documentElement.dataset.ready === "true";'), {
      timeoutMs,
      intervalMs,
      what: 'data-ready="true"',
    });
  }

  // Window label (from the bridge each view was given) to WebDriver handle.
  // Leaves the session in the view it was in.
  async windowsByLabel() {
    const current = await this.session.windowHandle();
    const labels = new Map();
    try {
      for (const handle of await this.session.windowHandles()) {
        await this.session.switchToWindow(handle);
        labels.set(await this.session.execute("return window.__SHELL__ ? window.__SHELL__.label : null;"), handle);
      }
    } finally {
      await this.session.switchToWindow(current);
    }
    return labels;
  }

  // Waits for main's page and for the panel (made once main's page has asked
  // to be shown), and leaves the session in main; the two window handles by
  // label.
  async mainAndPanel() {
    await this.waitUntilReady();
    const windows = await waitFor(
      async () => {
        const found = await this.windowsByLabel();
        return found.size === 2 && found;
      },
      { timeoutMs: 10_000, what: "both windows" },
    );
    assert.deepEqual([...windows.keys()].sort(), ["main", "quickentry"]);
    const main = windows.get("main");
    await this.session.switchToWindow(main);
    return { main, panel: windows.get("quickentry") };
  }

  // Starts the executable once more, as a user would, with this run's
  // environment; resolves with its exit and output.
  async startAgain(args, { cwd, timeoutMs = 10_000 } = {}) {
    const proc = spawn(this.bin, args, { env: this.env, cwd, stdio: ["ignore", "pipe", "pipe"] });
    const untrack = track(proc.pid);
    const stdout = new Output().attach(proc.stdout);
    const stderr = new Output().attach(proc.stderr);
    try {
      const exit = await exitOf(proc, timeoutMs);
      if (!exit) throw new Error(`second start still running after ${timeoutMs} ms`);
      return { ...exit, stdout: stdout.text, stderr: stderr.text };
    } finally {
      await stopChild(proc);
      untrack();
    }
  }

  // Always safe to call, also after a failed check or a crashed app.
  async stop() {
    if (this.#stopped) return;
    this.#stopped = true;
    try {
      await this.session.delete();
    } catch (e) {
      this.deleteError = e;
    }
    if (this.pid) await stopPid(this.pid);
    for (const pid of childPids(this.driver.process.pid)) await stopPid(pid);
    this.#untrackApp();
    await this.driver.stop();
    await this.bus.stop();
    this.folders.remove();
  }
}
