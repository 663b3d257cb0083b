// run.sh's virtual display, for a start without any: Xvfb picks a free
// display number itself, so one another X server holds is never taken over,
// and a failing Xvfb is reported with its own messages.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { REPO_ROOT } from "./lib/app.mjs";
import { waitFor } from "./lib/wait.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const SCRIPT = join(REPO_ROOT, "scripts", "virtual_display.sh");

// Sources the script in bash, starts the display and runs `then` on it.
function withVirtualDisplay(then, env = process.env) {
  const shell = `set -euo pipefail; source "$1"; start_virtual_display; ${then}`;
  const clean = { ...env };
  delete clean.DISPLAY;
  delete clean.WAYLAND_DISPLAY;
  const done = spawnSync("bash", ["-c", shell, "bash", SCRIPT], { env: clean, encoding: "utf8", timeout: 30_000, killSignal: "SIGKILL" });
  return { code: done.status, stdout: done.stdout, stderr: done.stderr };
}

test("run.sh's virtual display", async (t) => {
  await t.test("a display another X server holds is left to it, and the one started ends with the shell", async () => {
    const other = await startXvfb();
    try {
      const run = withVirtualDisplay('echo "$DISPLAY"; xdpyinfo >/dev/null && echo svarar');
      assert.equal(run.code, 0, run.stderr);
      const [display, answer] = run.stdout.trim().split("\n");
      assert.match(display, /^:\d+$/);
      assert.notEqual(display, other.display);
      assert.equal(answer, "svarar");
      // The shell has ended, and its Xvfb with it (given a moment to go).
      const answers = () => spawnSync("xdpyinfo", ["-display", display], { timeout: 10_000 }).status === 0;
      await waitFor(() => !answers(), { timeoutMs: 5_000, what: `the display ${display} to end with the shell` });
    } finally {
      await other.stop();
    }
  });

  await t.test("an Xvfb that fails is reported with its messages, and the start ends", () => {
    const bin = mkdtempSync(join(tmpdir(), "vimra-e2e-xvfb-"));
    try {
      writeFileSync(join(bin, "Xvfb"), '#!/bin/sh\necho "Fatal server error: (EE) no screens found" >&2\nexit 1\n');
      chmodSync(join(bin, "Xvfb"), 0o755);
      const run = withVirtualDisplay("echo startade", { ...process.env, PATH: `${bin}:${process.env.PATH}` });
      assert.deepEqual(run, {
        code: 1,
        stdout: "",
        stderr: "Vimra: den virtuella skärmen (Xvfb) startade inte:\nFatal server error: (EE) no screens found\n",
      });
    } finally {
      rmSync(bin, { recursive: true, force: true });
    }
  });
});
