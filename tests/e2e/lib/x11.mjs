// The X11 test tool that closes a window as a window manager does
// (tests/e2e/tools/x11_close.c, built by CMake next to the program).
import { spawn } from "node:child_process";
import { dirname, join, resolve } from "node:path";

import { REPO_ROOT, VIMRA_BIN } from "./app.mjs";
import { Output, exitOf, stopChild, track } from "./processes.mjs";

// By default from the build folder of the program under test (so
// build/tests/e2e/tools/x11_close); VIMRA_X11_CLOSE may be relative to the
// repository root.
export const X11_CLOSE_BIN = process.env.VIMRA_X11_CLOSE
  ? resolve(REPO_ROOT, process.env.VIMRA_X11_CLOSE)
  : join(dirname(VIMRA_BIN), "tests", "e2e", "tools", "x11_close");

// Sends WM_DELETE_WINDOW to the one shown window of process `pid` titled
// `name`; resolves with the window's id and fails when the tool could not.
export async function closeLikeWindowManager({ display, pid, name, timeoutMs = 5_000 }) {
  const args = [];
  if (pid !== undefined) args.push("--pid", String(pid));
  if (name !== undefined) args.push("--name", name);
  const proc = spawn(X11_CLOSE_BIN, args, {
    env: { ...process.env, DISPLAY: display },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const spawned = new Promise((ok, fail) => {
    proc.once("spawn", ok);
    proc.once("error", (e) =>
      fail(e.code === "ENOENT" ? new Error(`${X11_CLOSE_BIN} is missing; build it with CMake (target x11_close)`) : e),
    );
  });
  const untrack = proc.pid ? track(proc.pid) : () => {};
  const stdout = new Output().attach(proc.stdout);
  const stderr = new Output().attach(proc.stderr);
  try {
    await spawned;
    const exit = await exitOf(proc, timeoutMs);
    if (!exit) throw new Error(`x11_close still running after ${timeoutMs} ms`);
    if (exit.code !== 0)
      throw new Error(`x11_close ${args.join(" ")} ended with ${exit.code ?? exit.signal}:\n${stderr.text}`);
    return stdout.text.trim();
  } finally {
    await stopChild(proc);
    untrack();
  }
}
