// The about view in the real program, signed in against the loopback fakes,
// which also play the update host. A test instance never looks for updates,
// so the view first shows its test-instance row. Then the page's channel to
// the program answers one question as the installed program would
// (`is_test_instance`: no) while everything else stays real: with automatic
// updates off, opening the view asks the update host nothing and logs
// nothing, and "Leta nu" still finds the offer through the program's updater.
// With VIMRA_E2E_SHOTS set to a folder, pictures of the view in both themes
// are kept there.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { invokeOk } from "./lib/page.mjs";
import { signInFromScreen, withSignInApp } from "./lib/signin.mjs";
import { sleep, waitFor } from "./lib/wait.mjs";

const SHOTS = process.env.VIMRA_E2E_SHOTS;
const DB = "sqlite:vimra.db";
const MANIFEST = "GET updates.vimra.example/latest.json";

function manifest(version) {
  return {
    version,
    date: "2026-12-01T10:00:00Z",
    notes: "Snabbare synk",
    platforms: { "linux-x86_64": { url: `https://updates.vimra.example/vimra-${version}.tar.gz`, signature: "c2ln" } },
  };
}

test("the about view in the program", { timeout: 240_000 }, async (t) => {
  await withSignInApp({ screen: "1280x900x24" }, async ({ setup, session }) => {
    const fakes = setup.fakes;

    const text = (css) => session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
    const texts = (css) => session.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);", css);
    const clickText = async (css, label) => {
      for (const element of await session.findElements(css)) {
        if ((await session.execute("return arguments[0].textContent;", element)).includes(label)) return session.click(element);
      }
      throw new Error(`no ${css} with ${label}`);
    };
    const heading = () => text(".main-area h1");
    const openAbout = async () => {
      await session.click(await session.findElement(".account-button"));
      await clickText("[role=menuitem]", "Om Vimra");
      await waitFor(async () => (await heading()) === "Om Vimra", { timeoutMs: 10_000, what: "the about view" });
    };
    const leaveAbout = async () => {
      await clickText(".view-row", "Idag");
      await waitFor(async () => (await heading()) === "Idag", { timeoutMs: 10_000, what: "Idag" });
    };
    const manifestRequests = () => fakes.state.requests.filter((r) => r.host === "updates.vimra.example").length;
    const updateLog = async () =>
      (await invokeOk(session, "sql:select", { db: DB, query: "SELECT message FROM app_log WHERE area = 'uppdatering' ORDER BY seq", values: [] })).map(
        (r) => r.message,
      );
    const shots = async (name) => {
      if (!SHOTS) return;
      mkdirSync(SHOTS, { recursive: true });
      for (const theme of ["light", "dark"]) {
        await session.execute("document.documentElement.dataset.theme = arguments[0];", theme);
        await sleep(200);
        writeFileSync(join(SHOTS, `${name}-${theme}.png`), await session.screenshot());
      }
    };

    await signInFromScreen(session);

    await t.test("a test instance says it does not update itself, and asks no one", async () => {
      fakes.script(MANIFEST, [{ status: 200, body: JSON.stringify(manifest("2.1.0")) }]);
      await openAbout();
      await waitFor(async () => (await texts(".settings-row > div > div")).includes("Testinstansen uppdaterar sig inte"), {
        timeoutMs: 10_000,
        what: "the test-instance row",
      });
      assert.equal(await session.execute("return document.querySelector('[role=switch][aria-label=\"Håll Vimra uppdaterad\"]');"), null);
      await waitFor(async () => (await texts(".diagnostics-row dt")).length === 18, { timeoutMs: 10_000, what: "the troubleshooting rows" });
      assert.equal(await text(".about-version .settings-row > div > div"), "Version 2.0.0");
      await shots("om-vimra-testinstans");
      assert.equal(manifestRequests(), 0);
      await leaveAbout();
    });

    await t.test("as the installed program with automatic updates off: no check until Leta nu finds the offer", async () => {
      await invokeOk(session, "sql:execute", {
        db: DB,
        query: "INSERT INTO settings (key, value, updated_at) VALUES ('uppdatering.automatisk', '0', '2026-01-01T00:00:00Z')",
        values: [],
      });
      // The installed program's answer to this one question; every other message goes to the program.
      // Calls leave the page as "vimra-anrop" events on its document ("<number>\n<call>"), and answers
      // come back as "vimra-svar" events; this one is caught on its way and answered here.
      await session.execute(`
        window.addEventListener("vimra-anrop", (e) => {
          const cut = e.detail.indexOf("\\n");
          if (JSON.parse(e.detail.slice(cut + 1)).cmd !== "is_test_instance") return;
          e.stopImmediatePropagation();
          e.preventDefault();
          const answer = e.detail.slice(0, cut) + "\\n" + '{"ok":false}';
          queueMicrotask(() => document.dispatchEvent(new CustomEvent("vimra-svar", { detail: answer })));
        }, true);
      `);
      await openAbout();
      const status = () => text("[role=status]");
      await waitFor(async () => (await status()) === "Frågar servern direkt, oavsett om automatiken är påslagen eller inte.", {
        timeoutMs: 10_000,
        what: "the pane of the installed program",
      });
      // The switch shows on, and cannot be used, until the setting has been read.
      await waitFor(
        () => session.execute("const s = document.querySelector('[role=switch]'); return !s.disabled && s.getAttribute('aria-checked') === 'false';"),
        { timeoutMs: 10_000, what: "the switch to show the stored setting" },
      );
      await waitFor(async () => (await texts(".diagnostics-row dt")).length === 18, { timeoutMs: 10_000, what: "the troubleshooting rows" });
      await sleep(500);
      assert.equal(manifestRequests(), 0, "opening the view asked the update host");
      assert.deepEqual(await updateLog(), []);

      await clickText(".settings-row button", "Leta nu");
      await waitFor(async () => (await status()) === "Version 2.1.0 finns att hämta.", { timeoutMs: 15_000, what: "the offer" });
      assert.ok((await texts(".settings-row button")).includes("Installera och starta om"));
      assert.equal(manifestRequests(), 1);
      await waitFor(async () => (await updateLog()).join("|") === "Version 2.1.0 finns att hämta", { timeoutMs: 10_000, what: "the log line" });
      await shots("om-vimra");
      await session.execute("document.querySelector('.main-area').scrollTop = 1e6;");
      await shots("om-vimra-felsokning");
    });

    await t.test("after an update the page shows what is new once", async () => {
      await invokeOk(session, "sql:execute", {
        db: DB,
        query: "UPDATE settings SET value = '1.3.0' WHERE key = 'uppdatering.sedd-version'",
        values: [],
      });
      await session.execute("location.reload();");
      await waitFor(async () => (await text(".whats-new .dialog-titel")) === "Nytt i 2.0.0", { timeoutMs: 20_000, what: "the dialog" });
      assert.deepEqual(await texts(".whats-new-version"), ["2.0.0 2026-08-16", "1.5.0 2026-08-15", "1.4.0 2026-08-15"]);
      await shots("nytt-i");
      await clickText(".whats-new button", "Klart");
      await waitFor(async () => (await text(".whats-new")) === null, { timeoutMs: 10_000, what: "the dialog to close" });
      const seen = await invokeOk(session, "sql:select", {
        db: DB,
        query: "SELECT value FROM settings WHERE key = 'uppdatering.sedd-version'",
        values: [],
      });
      assert.deepEqual(seen, [{ value: "2.0.0" }]);
    });
  });
});
