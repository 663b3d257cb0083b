// A private X display. Xvfb picks a free display number itself and writes it
// to the descriptor given with -displayfd, so parallel runs never collide.
import { spawn } from "node:child_process";

import { Output, stopChild, track } from "./processes.mjs";
import { withTimeout } from "./wait.mjs";

export async function startXvfb({ timeoutMs = 10_000, screen = "1920x1080x24" } = {}) {
  const proc = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  const untrack = track(proc.pid);
  const log = new Output().attach(proc.stderr);

  const number = new Promise((resolve, reject) => {
    let text = "";
    proc.stdio[3].setEncoding("utf8");
    proc.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    proc.once("error", reject);
    proc.once("exit", (code, signal) => reject(new Error(`Xvfb ended (${code ?? signal}) before naming a display:\n${log.text}`)));
  });

  let display;
  try {
    display = `:${await withTimeout(number, timeoutMs, "Xvfb to name its display")}`;
  } catch (e) {
    await stopChild(proc);
    untrack();
    throw e;
  }

  return {
    display,
    log,
    async stop() {
      await stopChild(proc);
      untrack();
    },
  };
}
