// A private D-Bus session bus for one run. Without one, GLib autolaunches a
// bus (dbus-launch) and the accessibility bus on the X display, and those
// outlive the app until the display goes away.
import { spawn } from "node:child_process";
import { join } from "node:path";

import { Output, stopChild, track } from "./processes.mjs";
import { withTimeout } from "./wait.mjs";

// `env` is the app's: services the bus starts on demand (the accessibility
// bus) must also use the run's folders and display.
export async function startSessionBus({ env, timeoutMs = 10_000 }) {
  const proc = spawn(
    "dbus-daemon",
    ["--session", "--nofork", "--nosyslog", "--print-address=3", `--address=unix:path=${join(env.XDG_RUNTIME_DIR, "bus")}`],
    { env, stdio: ["ignore", "ignore", "pipe", "pipe"] },
  );
  const untrack = track(proc.pid);
  const log = new Output().attach(proc.stderr);

  const printed = new Promise((resolve, reject) => {
    let text = "";
    proc.stdio[3].setEncoding("utf8");
    proc.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    proc.once("error", (e) =>
      reject(e.code === "ENOENT" ? new Error("dbus-daemon is missing (Debian package dbus-daemon)") : e),
    );
    proc.once("exit", (code, signal) => reject(new Error(`dbus-daemon ended (${code ?? signal}):\n${log.text}`)));
  });

  let address;
  try {
    address = await withTimeout(printed, timeoutMs, "dbus-daemon to print its address");
  } catch (e) {
    await stopChild(proc);
    untrack();
    throw e;
  }

  return {
    address,
    pid: proc.pid,
    async stop() {
      await stopChild(proc);
      untrack();
    },
  };
}
