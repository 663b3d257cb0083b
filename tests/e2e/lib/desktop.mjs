// The desktop around the app on the test display: an XSETTINGS manager
// (xsettingsd, Debian package xsettingsd) that plays the desktop's theme and
// interface font, and pictures of whole windows as the X server draws them,
// title bar included (xwd, Debian package x11-apps).
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";

import { Output, stopChild, track } from "./processes.mjs";
import { sleep, waitFor } from "./wait.mjs";
import { runTool } from "./xtools.mjs";

// GTK reads the theme's name from Net/ThemeName; a name ending in "-dark" is
// a dark desktop to GTK and WebKit. Gtk/FontName is what system-ui means.
const THEMES = { light: "Adwaita", dark: "Adwaita-dark" };

// Gtk/EnableAnimations off is the desktop asking for reduced motion.
export async function startDesktopSettings({ display, folder, theme = "light", font = "Cantarell 11", animations = true }) {
  const file = join(folder, "xsettingsd.conf");
  const state = { theme, animations };
  const write = () =>
    writeFileSync(
      file,
      `Net/ThemeName "${THEMES[state.theme]}"\nGtk/FontName "${font}"\nGtk/EnableAnimations ${state.animations ? 1 : 0}\n`,
    );
  write();
  const proc = spawn("xsettingsd", ["-c", file], { env: { ...process.env, DISPLAY: display }, stdio: ["ignore", "ignore", "pipe"] });
  const untrack = track(proc.pid);
  const log = new Output().attach(proc.stderr);
  proc.once("error", () => {});
  const deadline = performance.now() + 5_000;
  while (!log.text.includes("Took ownership")) {
    if (proc.exitCode !== null || proc.signalCode !== null || performance.now() > deadline) {
      await stopChild(proc);
      untrack();
      throw new Error(`xsettingsd did not take the settings (Debian package xsettingsd):\n${log.text}`);
    }
    await sleep(20);
  }
  const reload = async () => {
    write();
    const before = log.text.length;
    proc.kill("SIGHUP");
    await waitFor(() => log.text.slice(before).includes("Loaded"), { timeoutMs: 5_000, what: "xsettingsd to reload" });
    await sleep(100);
  };
  return {
    // The desktop switches to the light or dark theme; GTK hears of it at once.
    async setTheme(name) {
      state.theme = name;
      await reload();
    },
    async setAnimations(on) {
      state.animations = on;
      await reload();
    },
    async stop() {
      await stopChild(proc);
      untrack();
    },
  };
}

// The picture of a top-level window, frame and title bar included, as
// { width, height, pixel(x, y) → [r, g, b], png() → PNG bytes }. It is what
// the window holds, which a compositor may or may not put on the screen.
export async function windowPicture(display, id) {
  return readXwd(await xwd(display, ["-id", String(id)]));
}

// What the screen shows where the top-level window `id` stands: the root
// window's picture cut to the window's place, in the form of windowPicture.
export async function screenPicture(display, id) {
  const info = await runTool(display, "xwininfo", ["-id", String(id)]);
  const field = (label) => Number(new RegExp(`^\\s*${label}:\\s*(-?\\d+)`, "m").exec(info)?.[1]);
  const [left, top, width, height] = ["Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"].map(field);
  if ([left, top, width, height].some(Number.isNaN)) throw new Error(`xwininfo gave no geometry:\n${info}`);
  const screen = readXwd(await xwd(display, ["-root"]));
  if (left < 0 || top < 0 || left + width > screen.width || top + height > screen.height) {
    throw new Error(`the window ${width}x${height}+${left}+${top} is not wholly on the ${screen.width}x${screen.height} screen`);
  }
  const pixel = (x, y) => screen.pixel(left + x, top + y);
  return { width, height, pixel, png: () => png(width, height, pixel) };
}

function xwd(display, args) {
  return new Promise((resolve, reject) => {
    const proc = spawn("xwd", ["-silent", ...args], { env: { ...process.env, DISPLAY: display } });
    const chunks = [];
    proc.stdout.on("data", (c) => chunks.push(c));
    proc.once("error", (e) => reject(e.code === "ENOENT" ? new Error("xwd is missing (Debian package x11-apps)") : e));
    proc.once("close", (code) => (code === 0 ? resolve(Buffer.concat(chunks)) : reject(new Error(`xwd ended with ${code}`))));
  });
}

function readXwd(bytes) {
  const field = (i) => bytes.readUInt32BE(i * 4);
  const headerSize = field(0);
  const [width, height] = [field(4), field(5)];
  const littleEndian = field(7) === 0;
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const masks = [field(14), field(15), field(16)];
  const colors = field(19);
  // A window of the screen's own visual comes as 24 bits a pixel on some
  // servers, one with an alpha channel as 32.
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`xwd: ${bitsPerPixel} bits per pixel are not read here`);
  const size = bitsPerPixel / 8;
  const start = headerSize + colors * 12;
  const shifts = masks.map((m) => Math.clz32(1) - Math.clz32(m & -m));
  const pixel = (x, y) => {
    const at = start + y * bytesPerLine + x * size;
    const value = littleEndian ? bytes.readUIntLE(at, size) : bytes.readUIntBE(at, size);
    return masks.map((m, i) => (value & m) >>> shifts[i]);
  };
  return { width, height, pixel, png: () => png(width, height, pixel) };
}

// A plain RGB PNG, for pictures to look at.
function png(width, height, pixel) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) {
      const [r, g, b] = pixel(x, y);
      raw[row + 1 + x * 3] = r;
      raw[row + 2 + x * 3] = g;
      raw[row + 3 + x * 3] = b;
    }
  }
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(8 + data.length + 4);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The id of the shown top-level window of `pid` titled `title`.
export async function windowIdByTitle(display, pid, title) {
  const ids = (await runTool(display, "xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", `^${title}$`]))
    .split("\n")
    .filter((line) => /^\d+$/.test(line));
  if (ids.length !== 1) throw new Error(`expected one shown window titled ${title}, found ${ids.length}`);
  return ids[0];
}
