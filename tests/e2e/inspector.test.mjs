// WebKit opens an inspector port on the address in WEBKIT_INSPECTOR_SERVER
// (or an HTTP one for WEBKIT_INSPECTOR_HTTP_SERVER), through which any local
// process could drive the pages and their bridge. The released program drops
// both; only the test instance, which the other end-to-end tests drive,
// keeps them. Both programs are started directly, without a driver.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createConnection, createServer } from "node:net";
import { test } from "node:test";

import { VIMRA_BIN, VIMRA_RELEASE_BIN } from "./lib/app.mjs";
import { startSessionBus } from "./lib/dbus.mjs";
import { makeUserFolders } from "./lib/folders.mjs";
import { Output, stopChild, track } from "./lib/processes.mjs";
import { waitFor } from "./lib/wait.mjs";
import { shownWindows } from "./lib/xtools.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function listening(port) {
  return new Promise((resolve) => {
    const socket = createConnection(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

// Starts `bin` with `variable` naming a free loopback port and waits until its
// main window is shown (its page has loaded and asked for it); then reports
// whether anything listens on that port. (With both variables set WebKit
// opens only the HTTP one, so each is tried on its own.)
async function opensPort(display, bin, variable) {
  const folders = makeUserFolders();
  const port = await freePort();
  const env = { ...process.env, ...folders.env, DISPLAY: display, GDK_BACKEND: "x11" };
  delete env.WAYLAND_DISPLAY;
  delete env.WEBKIT_INSPECTOR_SERVER;
  delete env.WEBKIT_INSPECTOR_HTTP_SERVER;
  env[variable] = `127.0.0.1:${port}`;
  const bus = await startSessionBus({ env });
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const app = spawn(bin, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  const untrack = track(app.pid);
  const output = new Output().attach(app.stdout).attach(app.stderr);
  try {
    await waitFor(async () => (await shownWindows(display, app.pid)).some((w) => w.title === "Vimra"), {
      timeoutMs: 30_000,
      what: `the main window of ${bin}`,
    }).catch((e) => {
      throw new Error(`${e.message}\n${output.text}`);
    });
    return await listening(port);
  } finally {
    await stopChild(app);
    untrack();
    await bus.stop();
    folders.remove();
  }
}

test("only the test instance lets a WebDriver session in", { timeout: 120_000 }, async (t) => {
  const xvfb = await startXvfb();
  try {
    for (const variable of ["WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"]) {
      await t.test(`the released program opens no port for ${variable}`, async () => {
        assert.equal(await opensPort(xvfb.display, VIMRA_RELEASE_BIN, variable), false);
      });
    }

    await t.test("the test instance opens the one the driver names", async () => {
      // Also shows that the checks above would have seen a port.
      assert.equal(await opensPort(xvfb.display, VIMRA_BIN, "WEBKIT_INSPECTOR_SERVER"), true);
    });
  } finally {
    await xvfb.stop();
  }
});
