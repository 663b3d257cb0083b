// Child processes: collected output, bounded exits, and a last-resort kill of
// everything still tracked when the test process itself goes away.
import { readFileSync, readdirSync } from "node:fs";

import { waitFor, withTimeout } from "./wait.mjs";

// Text written to one or more streams, kept whole and readable by line.
export class Output {
  #text = "";
  #listeners = new Set();

  attach(stream) {
    stream.setEncoding("utf8");
    stream.on("data", (chunk) => {
      this.#text += chunk;
      for (const notify of this.#listeners) notify();
    });
    return this;
  }

  get text() {
    return this.#text;
  }

  lines() {
    return this.#text.split("\n").filter((line) => line.length > 0);
  }

  // Resolves with the first whole line that `match` accepts.
  waitForLine(match, { timeoutMs, what = "a line of output" }) {
    const find = () => this.#text.split("\n").slice(0, -1).find(match);
    const found = find();
    if (found !== undefined) return Promise.resolve(found);
    let notify;
    const seen = new Promise((resolve) => {
      notify = () => {
        const line = find();
        if (line !== undefined) resolve(line);
      };
      this.#listeners.add(notify);
    });
    return withTimeout(seen, timeoutMs, `waiting for ${what}`).finally(() => this.#listeners.delete(notify));
  }
}

// Resolves with { code, signal } once the child has exited, or with null
// after `timeoutMs`.
export function exitOf(child, timeoutMs) {
  if (child.exitCode !== null || child.signalCode !== null)
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), timeoutMs);
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal });
    });
  });
}

export async function stopChild(child, { graceMs = 3000 } = {}) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  if (await exitOf(child, graceMs)) return;
  child.kill("SIGKILL");
  await exitOf(child, graceMs);
}

// True while the process exists and is not a zombie.
export function isAlive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

// For a process that is not our own child (the app, which the driver starts).
export async function stopPid(pid, { graceMs = 3000 } = {}) {
  for (const signal of ["SIGTERM", "SIGKILL"]) {
    if (!isAlive(pid)) return;
    try {
      process.kill(pid, signal);
    } catch {
      return;
    }
    try {
      await waitFor(() => !isAlive(pid), { timeoutMs: graceMs, intervalMs: 25, what: `process ${pid} to end` });
      return;
    } catch {
      // still there: the next signal is harder
    }
  }
}

export function childPids(parentPid) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[1]) === parentPid) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

export function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter((a) => a.length > 0);
  } catch {
    return [];
  }
}

// Clean-up that must happen even when the runner kills this process: the
// tasks run last-registered first, like destructors.
const exitTasks = new Set();
let handlersInstalled = false;

function runExitTasks() {
  for (const task of [...exitTasks].reverse()) {
    try {
      task();
    } catch {
      // best effort
    }
  }
  exitTasks.clear();
}

export function atExit(task) {
  if (!handlersInstalled) {
    handlersInstalled = true;
    process.once("exit", runExitTasks);
    for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
      process.once(signal, () => {
        runExitTasks();
        process.kill(process.pid, signal);
      });
    }
  }
  exitTasks.add(task);
  return () => exitTasks.delete(task);
}

// A process that must not outlive this one.
export function track(pid) {
  return atExit(() => process.kill(pid, "SIGKILL"));
}
