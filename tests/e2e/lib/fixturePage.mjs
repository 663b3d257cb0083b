// A page built from one of ui's fixture configs, served over a loopback
// server and opened in WebKitGTK's MiniBrowser under Xvfb, for what needs a
// real engine but not the whole program (the editors measure layout).
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

import { REPO_ROOT } from "./app.mjs";
import { startSessionBus } from "./dbus.mjs";
import { makeUserFolders } from "./folders.mjs";
import { runTool } from "./xtools.mjs";
import { miniBrowserPath, startDriver } from "./webdriver.mjs";
import { startXvfb } from "./xvfb.mjs";

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

// Builds `config` (a vite config in ui/) whose input is `html`, serves it and
// opens a MiniBrowser session. `open(query)` loads the page with that query.
export async function openFixture({ config, html }) {
  const built = mkdtempSync(join(tmpdir(), "vimra-fixtur-"));
  execFileSync("npx", ["vite", "build", "--config", config, "--outDir", built, "--logLevel", "error"], {
    cwd: join(REPO_ROOT, "ui"),
    stdio: "inherit",
  });
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const file = normalize(join(built, path === "/" ? html : path));
    if (!file.startsWith(built) || !existsSync(file)) {
      res.statusCode = 404;
      return res.end();
    }
    res.setHeader("content-type", TYPES[extname(file)] ?? "application/octet-stream");
    res.end(readFileSync(file));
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
  return { session, open, focus, stop, display: xvfb.display };
}
