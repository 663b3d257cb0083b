// The page's style sheet in WebKitGTK itself: which colours and metrics the
// document's attributes select. The built style sheet (ui/dist) is loaded
// into the MiniBrowser of the WebKitGTK package with a small fixture page,
// over a loopback server, and read back through computed styles.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer } from "node:http";
import { join } from "node:path";
import { test } from "node:test";

import { REPO_ROOT } from "./lib/app.mjs";
import { startSessionBus } from "./lib/dbus.mjs";
import { startDesktopSettings } from "./lib/desktop.mjs";
import { makeUserFolders } from "./lib/folders.mjs";
import { waitFor } from "./lib/wait.mjs";
import { miniBrowserPath, startDriver } from "./lib/webdriver.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const MINIBROWSER = miniBrowserPath();
const DIST = join(REPO_ROOT, "ui", "dist");

// The palette by theme: name → [dark, light].
const PALETTE = {
  grå: ["rgb(142, 142, 150)", "rgb(122, 122, 130)"],
  röd: ["rgb(242, 96, 96)", "rgb(214, 52, 52)"],
  orange: ["rgb(240, 146, 64)", "rgb(200, 108, 20)"],
  gul: ["rgb(238, 196, 70)", "rgb(184, 146, 12)"],
  lime: ["rgb(168, 205, 80)", "rgb(122, 158, 30)"],
  grön: ["rgb(96, 198, 122)", "rgb(38, 152, 70)"],
  turkos: ["rgb(58, 194, 190)", "rgb(18, 150, 146)"],
  blå: ["rgb(92, 152, 255)", "rgb(28, 110, 235)"],
  indigo: ["rgb(124, 132, 244)", "rgb(78, 88, 214)"],
  lila: ["rgb(178, 120, 240)", "rgb(140, 74, 214)"],
  rosa: ["rgb(240, 120, 180)", "rgb(206, 68, 142)"],
  brun: ["rgb(184, 142, 108)", "rgb(140, 100, 70)"],
};

// The fixed views' icon colours: view → [dark, light].
const VIEWS = {
  inbox: ["rgb(92, 152, 255)", "rgb(28, 110, 235)"],
  today: ["rgb(250, 194, 68)", "rgb(214, 152, 20)"],
  upcoming: ["rgb(242, 96, 96)", "rgb(214, 52, 52)"],
  anytime: ["rgb(58, 194, 190)", "rgb(18, 150, 146)"],
  someday: ["rgb(202, 168, 112)", "rgb(158, 122, 62)"],
  logbook: ["rgb(96, 198, 122)", "rgb(38, 152, 70)"],
  trash: ["rgb(140, 140, 148)", "rgb(128, 128, 136)"],
  filters: ["rgb(130, 130, 138)", "rgb(103, 103, 111)"],
};

function fixture(css) {
  const swatches = [...Object.keys(PALETTE), "", "blue"]
    .map((name) => `<span class="color-icon" data-farg="${name}"><svg class="icon"></svg></span>`)
    .join("");
  const views = Object.keys(VIEWS)
    .map((view) => `<div data-view="${view}"><svg class="icon"></svg></div>`)
    .join("");
  return `<!doctype html><html lang="sv"><head><meta charset="utf-8"><link rel="stylesheet" href="/assets/${css}"></head>
    <body><div id="root"><div id="farger">${swatches}</div><div id="vyer">${views}</div>
    <button class="checkbox"></button><div class="dialog-overlay"><div class="dialog"></div></div>
    <button class="button sign-in-button" disabled><span class="spinner"></span></button>
    <div class="panel-bakgrund"><div class="panel"></div></div></div></body></html>`;
}

const READ = `
  const root = document.documentElement;
  const token = (name) => getComputedStyle(root).getPropertyValue(name).trim();
  return {
    background: getComputedStyle(document.body).backgroundColor,
    text: getComputedStyle(document.body).color,
    htmlBackground: getComputedStyle(root).backgroundColor,
    fontSize: getComputedStyle(document.body).fontSize,
    rowHeight: token("--row-height"),
    sidebarWidth: token("--sidebar-width"),
    radiusLg: token("--radius-lg"),
    checkbox: getComputedStyle(document.querySelector(".checkbox")).width,
    overlay: getComputedStyle(document.querySelector(".dialog-overlay")).backgroundColor,
    colours: [...document.querySelectorAll("#farger .color-icon")].map((e) => getComputedStyle(e).color),
    views: [...document.querySelectorAll("#vyer .icon")].map((e) => getComputedStyle(e).color),
    panel: ((backdrop, panel) => ({
      backdrop: [backdrop.paddingTop, backdrop.paddingRight, backdrop.paddingBottom, backdrop.paddingLeft].join(" "),
      radius: panel.borderTopLeftRadius,
      shadow: panel.boxShadow,
    }))(getComputedStyle(document.querySelector(".panel-bakgrund")), getComputedStyle(document.querySelector(".panel"))),
  };`;

test("the style sheet in WebKitGTK", { timeout: 60_000 }, async (t) => {
  const html = readFileSync(join(DIST, "index.html"), "utf8");
  const css = /assets\/(index-[\w-]+\.css)/.exec(html)?.[1];
  assert.ok(css && existsSync(join(DIST, "assets", css)), "build the page first (ui/dist)");
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    if (path === `/assets/${css}`) {
      res.setHeader("content-type", "text/css; charset=utf-8");
      return res.end(readFileSync(join(DIST, "assets", css)));
    }
    res.setHeader("content-type", "text/html; charset=utf-8");
    res.end(fixture(css));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const xvfb = await startXvfb({ screen: "1280x800x24" });
  const desktopFolder = mkdtempSync(join(tmpdir(), "vimra-stil-skrivbord-"));
  const desktop = await startDesktopSettings({ display: xvfb.display, folder: desktopFolder });
  const folders = makeUserFolders("vimra-stil-");
  const env = { ...process.env, ...folders.env, DISPLAY: xvfb.display, GDK_BACKEND: "x11" };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  let bus;
  let driver;
  let session;
  try {
    bus = await startSessionBus({ env });
    env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    driver = await startDriver({ env });
    session = await driver.client.newSession({ "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation"] } });
    await driver.client.request("POST", `/session/${session.id}/url`, { url: `http://127.0.0.1:${server.address().port}/` });

    const read = (attributes) =>
      session.execute(
        `const [attributes] = arguments;
         const html = document.documentElement;
         for (const name of ["data-theme", "data-platform", "data-fonster", "data-ogenomskinligt"]) html.removeAttribute(name);
         for (const [name, value] of Object.entries(attributes)) html.setAttribute(name, value);
         ${READ}`,
        attributes,
      );

    await t.test("without data-theme, and with dark, the dark colours apply; only light switches", async () => {
      const none = await read({});
      const dark = await read({ "data-theme": "dark" });
      const other = await read({ "data-theme": "blå" });
      const light = await read({ "data-theme": "light" });
      assert.deepEqual(dark, none);
      assert.deepEqual(other, none);
      assert.deepEqual([none.background, none.text], ["rgb(28, 28, 30)", "rgb(232, 232, 235)"]);
      assert.deepEqual([light.background, light.text], ["rgb(250, 250, 252)", "rgb(28, 28, 30)"]);
      assert.equal(none.overlay, "rgba(0, 0, 0, 0.42)");
    });

    await t.test("every palette name in both themes, and an unknown or empty one as grå", async () => {
      for (const [index, theme] of ["dark", "light"].entries()) {
        const { colours } = await read({ "data-theme": theme });
        const expected = [...Object.values(PALETTE).map((pair) => pair[index]), PALETTE.grå[index], PALETTE.grå[index]];
        assert.deepEqual(colours, expected, theme);
      }
    });

    await t.test("each fixed view's icon colour in both themes", async () => {
      for (const [index, theme] of ["dark", "light"].entries()) {
        const { views } = await read({ "data-theme": theme });
        assert.deepEqual(views, Object.values(VIEWS).map((pair) => pair[index]), theme);
      }
    });

    await t.test("Linux and Windows take the Windows metrics, macOS its own", async () => {
      const metrics = ({ fontSize, rowHeight, sidebarWidth, radiusLg, checkbox }) => ({ fontSize, rowHeight, sidebarWidth, radiusLg, checkbox });
      const windows = { fontSize: "14px", rowHeight: "32px", sidebarWidth: "256px", radiusLg: "8px", checkbox: "17px" };
      assert.deepEqual(metrics(await read({ "data-platform": "linux" })), windows);
      assert.deepEqual(metrics(await read({ "data-platform": "windows" })), windows);
      assert.deepEqual(metrics(await read({ "data-platform": "macos" })), {
        fontSize: "13px",
        rowHeight: "26px",
        sidebarWidth: "232px",
        radiusLg: "11px",
        checkbox: "15px",
      });
    });

    await t.test("with reduced motion asked for, nothing animates (dialogs, the sign-in spinner)", async () => {
      const motion = () =>
        session.execute(`return {
          reduced: matchMedia("(prefers-reduced-motion: reduce)").matches,
          dur: getComputedStyle(document.documentElement).getPropertyValue("--dur").trim(),
          dialog: getComputedStyle(document.querySelector(".dialog")).animationName,
          spinner: ((s) => s.animationName + " " + s.animationDuration)(getComputedStyle(document.querySelector(".spinner"))),
        };`);
      await read({ "data-platform": "linux" });
      assert.deepEqual(await motion(), { reduced: false, dur: ".18s", dialog: "dialog-in", spinner: "spin 0.7s" });
      await desktop.setAnimations(false);
      try {
        // WebKit applies the change to pages loaded from then on.
        await driver.client.request("POST", `/session/${session.id}/url`, { url: `http://127.0.0.1:${server.address().port}/?igen` });
        await read({ "data-platform": "linux" });
        const still = await waitFor(async () => {
          const now = await motion();
          return now.reduced && now;
        }, { timeoutMs: 5_000, what: "the page to hear of reduced motion" });
        assert.deepEqual(still, { reduced: true, dur: "0s", dialog: "none", spinner: "none 0s" });
      } finally {
        await desktop.setAnimations(true);
        await driver.client.request("POST", `/session/${session.id}/url`, { url: `http://127.0.0.1:${server.address().port}/` });
      }
    });

    await t.test("the quick-entry window draws no page background", async () => {
      for (const theme of ["dark", "light"]) {
        const look = await read({ "data-fonster": "quickentry", "data-theme": theme });
        assert.deepEqual([look.background, look.htmlBackground], ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"], theme);
      }
    });

    await t.test("the quick-entry panel: rounded in its close shadow where the window shows through, square and flat where it cannot", async () => {
      const shadows = {
        dark: "rgba(0, 0, 0, 0.34) 0px 2px 6px 0px, rgba(0, 0, 0, 0.34) 0px 10px 24px 0px",
        light: "rgba(0, 0, 0, 0.1) 0px 2px 6px 0px, rgba(0, 0, 0, 0.14) 0px 10px 24px 0px",
      };
      const raised = { dark: "rgb(38, 38, 41)", light: "rgb(255, 255, 255)" };
      for (const theme of ["dark", "light"]) {
        const see = await read({ "data-fonster": "quickentry", "data-theme": theme });
        assert.deepEqual(see.panel, { backdrop: "20px 28px 42px 28px", radius: "8px", shadow: shadows[theme] }, theme);
        const opaque = await read({ "data-fonster": "quickentry", "data-theme": theme, "data-ogenomskinligt": "" });
        assert.deepEqual(opaque.panel, { backdrop: "0px 0px 0px 0px", radius: "0px", shadow: "none" }, `${theme}, opaque`);
        assert.deepEqual([opaque.background, opaque.htmlBackground], [raised[theme], raised[theme]], `${theme}, opaque`);
      }
    });
  } finally {
    await session?.delete().catch(() => {});
    await driver?.stop();
    await bus?.stop();
    await desktop.stop();
    await xvfb.stop();
    rmSync(desktopFolder, { recursive: true, force: true });
    folders.remove();
    server.close();
  }
});
