// The stock X utilities on the test display: xwininfo and xprop (Debian
// package x11-utils) to read windows, xdotool to give one the keyboard focus
// and type into it. Every call has its own time limit.
import { execFile } from "node:child_process";

const PACKAGE = { xwininfo: "x11-utils", xprop: "x11-utils", xdotool: "xdotool" };

// Resolves with the tool's stdout; a non-zero exit rejects with `code` set.
export function runTool(display, tool, args, { timeoutMs = 5_000 } = {}) {
  return new Promise((resolve, reject) => {
    execFile(
      tool,
      args,
      { env: { ...process.env, DISPLAY: display }, timeout: timeoutMs, killSignal: "SIGKILL", encoding: "utf8" },
      (error, stdout, stderr) => {
        if (!error) return resolve(stdout);
        if (error.code === "ENOENT") return reject(new Error(`${tool} is missing (Debian package ${PACKAGE[tool]})`));
        const why = error.killed ? `no answer within ${timeoutMs} ms` : `ended with ${error.code ?? error.signal}`;
        const failure = new Error(`${tool} ${args.join(" ")}: ${why}\n${stderr}`);
        failure.code = error.code;
        reject(failure);
      },
    );
  });
}

// The size and state of the top-level window titled `name`, as xwininfo
// reports it: { id, width, height, mapState }.
export async function windowGeometry(display, name) {
  const text = await runTool(display, "xwininfo", ["-name", name]);
  const field = (label) => {
    const found = new RegExp(`^\\s*${label}:\\s*(.+)$`, "m").exec(text);
    if (!found) throw new Error(`xwininfo gave no ${label}:\n${text}`);
    return found[1].trim();
  };
  return {
    id: /Window id: (0x[0-9a-f]+)/.exec(text)?.[1],
    width: Number(field("Width")),
    height: Number(field("Height")),
    mapState: field("Map State"),
  };
}

// The shown top-level windows of process `pid`, each as { id, type, title,
// transientFor }: ids in decimal, as xdotool prints them, and the type as the
// end of its _NET_WM_WINDOW_TYPE atom ("NORMAL", "DIALOG", ...).
export async function shownWindows(display, pid) {
  let ids;
  try {
    ids = (await runTool(display, "xdotool", ["search", "--onlyvisible", "--pid", String(pid)])).split("\n");
  } catch (e) {
    if (e.code === 1) return []; // xdotool found none
    throw e;
  }
  const windows = [];
  for (const id of ids.filter((line) => /^\d+$/.test(line))) {
    let props;
    try {
      props = await runTool(display, "xprop", ["-id", id, "_NET_WM_WINDOW_TYPE", "_NET_WM_NAME", "WM_TRANSIENT_FOR"]);
    } catch {
      continue; // gone meanwhile
    }
    const type = /^_NET_WM_WINDOW_TYPE\(ATOM\) = _NET_WM_WINDOW_TYPE_(\w+)/m.exec(props)?.[1] ?? null;
    const title = /^_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$/m.exec(props)?.[1] ?? null;
    const owner = /^WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)$/m.exec(props)?.[1];
    windows.push({ id, type, title, transientFor: owner ? String(Number.parseInt(owner, 16)) : null });
  }
  return windows;
}

export async function shownDialogs(display, pid) {
  return (await shownWindows(display, pid)).filter((w) => w.type === "DIALOG");
}

// Gives window `id` the keyboard focus, as a window manager would on a
// click, and types `keys` (xdotool key names) into it through XTEST.
export async function typeInto(display, id, keys) {
  await runTool(display, "xdotool", ["windowfocus", "--sync", id]);
  await runTool(display, "xdotool", ["key", "--clearmodifiers", ...keys]);
}
