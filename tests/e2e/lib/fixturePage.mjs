// A page built from one of ui's fixture configs, served over a loopback
// server and opened in WebKitGTK's MiniBrowser under Xvfb, for what needs a
// real engine but not the whole program (the editors measure layout). With
// `bridge`, the server also carries the page's commands to a bridge host
// (the native database service on a real vimra.db) at POST /brygga, and the
// test reaches the same host through `invoke`.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { REPO_ROOT } from "./app.mjs";
import { Output, stopChild, track } from "./processes.mjs";
import { startSessionBus } from "./dbus.mjs";
import { makeUserFolders } from "./folders.mjs";
import { runTool } from "./xtools.mjs";
import { miniBrowserPath, startDriver } from "./webdriver.mjs";
import { startXvfb } from "./xvfb.mjs";
import { sendBuiltFile } from "./builtFiles.mjs";

// Builds `config` (a vite config in ui/) whose input is `html`, serves it and
// opens a MiniBrowser session. `open(query)` loads the page with that query.
export async function openFixture({ config, html, bridge = false }) {
  const built = mkdtempSync(join(tmpdir(), "vimra-fixtur-"));
  const host = bridge ? await startHost() : null;
  execFileSync("npx", ["vite", "build", "--config", config, "--outDir", built, "--logLevel", "error"], {
    cwd: join(REPO_ROOT, "ui"),
    stdio: "inherit",
  });
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    if (host && req.method === "POST" && path === "/brygga") {
      let body = "";
      req.setEncoding("utf8");
      req.on("data", (chunk) => (body += chunk));
      req.on("end", async () => {
        const { cmd, args } = JSON.parse(body);
        const answer = await host.invoke(cmd, args).then((ok) => ({ ok }), (err) => ({ err }));
        res.setHeader("content-type", "application/json");
        res.end(JSON.stringify(answer));
      });
      return;
    }
    sendBuiltFile(res, built, path, html);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const xvfb = await startXvfb({ screen: "1024x768x24" });
  const folders = makeUserFolders("vimra-fixtur-");
  const env = { ...process.env, ...folders.env, DISPLAY: xvfb.display, GDK_BACKEND: "x11" };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  let bus;
  let driver;
  let session;
  const stop = async () => {
    await session?.delete().catch(() => {});
    await driver?.stop();
    await bus?.stop();
    await xvfb.stop();
    folders.remove();
    server.close();
    await host?.stop();
    rmSync(built, { recursive: true, force: true });
  };
  try {
    bus = await startSessionBus({ env });
    env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    driver = await startDriver({ env });
    session = await driver.client.newSession({ "webkitgtk:browserOptions": { binary: miniBrowserPath(), args: ["--automation"] } });
  } catch (e) {
    await stop();
    throw e;
  }
  const open = (query = "") =>
    driver.client.request("POST", `/session/${session.id}/url`, { url: `http://127.0.0.1:${server.address().port}/${query}` });
  // Key presses reach the page only while its window has the keyboard focus,
  // which no window manager gives it here.
  const focus = async (title) => {
    const id = (await runTool(xvfb.display, "xdotool", ["search", "--onlyvisible", "--name", title])).split("\n")[0];
    await runTool(xvfb.display, "xdotool", ["windowfocus", "--sync", id]);
  };
  return { session, open, focus, stop, display: xvfb.display, invoke: host?.invoke };
}

// The test bridge host on fresh per-user folders: commands as JSON lines in,
// answers out.
async function startHost() {
  const binary = process.env.VIMRA_BRIDGE_HOST ?? join(REPO_ROOT, "build", "tests", "bridge_host", "vimra_bridge_host");
  const folders = makeUserFolders("vimra-fixtur-brygga-");
  const child = spawn(binary, [], { env: { ...process.env, ...folders.env }, stdio: ["pipe", "pipe", "pipe"] });
  const untrack = track(child.pid);
  const stderr = new Output().attach(child.stderr);
  const pending = new Map();
  let nextId = 1;
  let buffered = "";
  let announce;
  const ready = new Promise((resolve, reject) => {
    announce = resolve;
    child.once("exit", (code) => reject(new Error(`the bridge host ended (${code}): ${stderr.text}`)));
  });
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    buffered += chunk;
    let end;
    while ((end = buffered.indexOf("\n")) >= 0) {
      const line = buffered.slice(0, end);
      buffered = buffered.slice(end + 1);
      if (line.trim() === "") continue;
      const message = JSON.parse(line);
      if ("ready" in message) announce();
      const waiting = pending.get(message.id);
      if (!waiting) continue;
      pending.delete(message.id);
      if ("err" in message) waiting.reject(message.err);
      else waiting.resolve(message.ok);
    }
  });
  await ready;
  return {
    invoke(cmd, args = {}) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        child.stdin.write(`${JSON.stringify({ id, window: "main", cmd, args })}\n`);
      });
    },
    async stop() {
      child.stdin.end();
      await stopChild(child);
      untrack();
      folders.remove();
    },
  };
}

// Presses keys one after another: each argument is one key, or a text whose
// characters are pressed in turn.
export async function press(session, ...keys) {
  const actions = [];
  for (const key of keys) {
    for (const ch of key.length === 1 ? [key] : [...key]) actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch });
  }
  await session.performActions([{ type: "key", id: "tangentbord", actions }]);
}
