// Pictures of every shared control in both themes, to look at by eye: builds
// ui/gallery.html (vite.gallery.config.ts) into a temporary folder, loads it
// into WebKitGTK's MiniBrowser under Xvfb and keeps one picture per theme,
// with and without the confirmation dialog.
//
//   node tests/e2e/tools/gallery.mjs <folder for the pictures>
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { REPO_ROOT } from "../lib/app.mjs";
import { sendBuiltFile } from "../lib/builtFiles.mjs";
import { startSessionBus } from "../lib/dbus.mjs";
import { makeUserFolders } from "../lib/folders.mjs";
import { sleep } from "../lib/wait.mjs";
import { miniBrowserPath, startDriver } from "../lib/webdriver.mjs";
import { startXvfb } from "../lib/xvfb.mjs";

const out = process.argv[2];
if (!out) {
  console.error("usage: node tests/e2e/tools/gallery.mjs <folder>");
  process.exit(2);
}
mkdirSync(out, { recursive: true });
const built = mkdtempSync(join(tmpdir(), "vimra-galleri-"));
execFileSync("npx", ["vite", "build", "--config", "vite.gallery.config.ts", "--outDir", built, "--logLevel", "error"], {
  cwd: join(REPO_ROOT, "ui"),
  stdio: "inherit",
});
const server = createServer((req, res) => {
  const path = new URL(req.url, "http://x").pathname;
  sendBuiltFile(res, built, path, "gallery.html");
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const xvfb = await startXvfb({ screen: "1280x900x24" });
const folders = makeUserFolders("vimra-galleri-");
const env = { ...process.env, ...folders.env, DISPLAY: xvfb.display, GDK_BACKEND: "x11" };
delete env.DBUS_SESSION_BUS_ADDRESS;
const bus = await startSessionBus({ env });
env.DBUS_SESSION_BUS_ADDRESS = bus.address;
const driver = await startDriver({ env });
try {
  const session = await driver.client.newSession({
    "webkitgtk:browserOptions": { binary: miniBrowserPath(), args: ["--automation"] },
  });
  for (const tema of ["dark", "light"]) {
    for (const visa of ["", "dialog", "skarmar"]) {
      const query = `?tema=${tema}${visa ? `&visa=${visa}` : ""}`;
      await driver.client.request("POST", `/session/${session.id}/url`, { url: `http://127.0.0.1:${server.address().port}/${query}` });
      await sleep(1500);
      const name = join(out, `kontroller-${tema}${visa ? `-${visa}` : ""}.png`);
      writeFileSync(name, await session.screenshot());
      console.log(name);
    }
  }
  await session.delete();
} finally {
  await driver.stop();
  await bus.stop();
  await xvfb.stop();
  folders.remove();
  server.close();
  rmSync(built, { recursive: true, force: true });
}
