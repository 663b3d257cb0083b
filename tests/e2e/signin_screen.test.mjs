// The sign-in screen in the real program, in both themes: its look as the
// engine computes it (the accent button, the title, the dim text, the glow
// behind the logo), and a sign-in that Microsoft's token endpoint refuses: the
// screen words the refusal in Swedish in the error colour, with the dimmed
// configuration hint under it, and the application log keeps Microsoft's
// whole answer. With VIMRA_E2E_SHOTS set to a folder, pictures of the window
// in both themes, with and without the error, are kept there.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { windowIdByTitle, windowPicture } from "./lib/desktop.mjs";
import { invokeOk } from "./lib/page.mjs";
import { clickSignIn, withSignInApp } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";

const SHOTS = process.env.VIMRA_E2E_SHOTS;
const TOKEN_ROUTE = "POST login.microsoftonline.com/tenant-t/oauth2/v2.0/token";

// The tokens by theme: [dark, light].
const TOKENS = {
  accent: ["rgb(0, 103, 192)", "rgb(0, 103, 192)"],
  text: ["rgb(232, 232, 235)", "rgb(28, 28, 30)"],
  dim: ["rgb(130, 130, 138)", "rgb(103, 103, 111)"],
  overdue: ["rgb(255, 105, 97)", "rgb(214, 44, 32)"],
  glow: ["0.22", "0.1"],
};

// What the engine computes for the screen's parts; `token` resolves a colour
// token to the colour the engine draws for it.
const LOOK = `
  const css = (selector, pseudo = null) => {
    const element = document.querySelector(selector);
    return element ? getComputedStyle(element, pseudo) : null;
  };
  const token = (name) => {
    const probe = document.createElement("span");
    probe.style.color = "var(" + name + ")";
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  };
  const button = css(".sign-in-button");
  const title = css(".sign-in h1");
  const text = css(".sign-in-text");
  const glow = css(".sign-in-mark", "::before");
  const error = css(".sign-in-error");
  const hint = css(".sign-in-error .dim");
  const box = document.querySelector(".sign-in-column").getBoundingClientRect();
  return {
    tokens: { accent: token("--accent"), accentText: token("--accent-text"), overdue: token("--overdue"), dim: token("--text-dim") },
    button: {
      background: button.backgroundColor,
      color: button.color,
      minWidth: button.minWidth,
      padding: button.padding,
      radius: button.borderRadius,
      shadow: button.boxShadow !== "none",
      width: document.querySelector(".sign-in-button").getBoundingClientRect().width,
    },
    title: { size: title.fontSize, weight: title.fontWeight, color: title.color },
    text: { color: text.color, lineHeight: text.lineHeight },
    glow: { width: glow.width, height: glow.height, background: glow.backgroundColor, filter: glow.filter, opacity: glow.opacity },
    column: { middle: box.top + box.height / 2, window: innerHeight },
    error: error && {
      color: error.color,
      align: error.textAlign,
      whiteSpace: error.whiteSpace,
      wrap: error.overflowWrap,
      hint: hint && hint.color,
    },
  };`;

test("the sign-in screen in the program", { timeout: 180_000 }, async (t) => {
  await withSignInApp({ screen: "1280x800x24" }, async ({ xvfb, setup, app, session }) => {
    const text = (css) => session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
    const setTheme = (theme) => session.execute("document.documentElement.dataset.theme = arguments[0];", theme);
    const look = () => session.execute(LOOK);
    const shots = async (name) => {
      if (!SHOTS) return;
      mkdirSync(SHOTS, { recursive: true });
      const id = await windowIdByTitle(xvfb.display, app.pid, "Vimra");
      for (const theme of ["light", "dark"]) {
        await setTheme(theme);
        // Two frames, so the window shows the theme before the picture.
        await session.executeAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
        writeFileSync(join(SHOTS, `${name}-${theme}.png`), (await windowPicture(xvfb.display, id)).png());
      }
    };
    await waitFor(async () => (await text(".sign-in-button")) === "Logga in med Microsoft", { timeoutMs: 10_000, what: "the sign-in screen" });

    await t.test("the accent button, the title, the dim text and the glow in both themes", async () => {
      for (const [index, theme] of ["dark", "light"].entries()) {
        await setTheme(theme);
        const seen = await look();
        assert.deepEqual(seen.tokens, { accent: TOKENS.accent[index], accentText: "rgb(255, 255, 255)", overdue: TOKENS.overdue[index], dim: TOKENS.dim[index] }, theme);
        const { width, ...button } = seen.button;
        assert.deepEqual(button, { background: TOKENS.accent[index], color: "rgb(255, 255, 255)", minWidth: "210px", padding: "9px 18px", radius: "6px", shadow: true }, theme);
        assert.ok(width >= 210, `${theme}: the button is ${width}px wide`);
        assert.deepEqual(seen.title, { size: "28px", weight: "600", color: TOKENS.text[index] }, theme);
        assert.deepEqual(seen.text, { color: TOKENS.dim[index], lineHeight: "22.4px" }, theme);
        assert.deepEqual(seen.glow, { width: "180px", height: "180px", background: "rgb(200, 120, 0)", filter: "blur(44px)", opacity: TOKENS.glow[index] }, theme);
        // Raised by 4% of the window's height (32px of 800), give or take a pixel of rounding.
        const raised = seen.column.window / 2 - seen.column.middle;
        assert.ok(Math.abs(raised - seen.column.window * 0.04) <= 1, `${theme}: the column is raised ${raised}px`);
        assert.equal(seen.error, null);
      }
      await shots("inloggning");
    });

    await t.test("a refused sign-in: Microsoft's refusal in Swedish in the error colour, the whole answer in the log", async () => {
      const description =
        "AADSTS7000218: The request body must contain the following parameter: 'client_assertion' or 'client_secret'.\r\n" +
        "Trace ID: 0b1c2d3e-0000-0000-0000-000000000000\r\nTimestamp: 2026-03-10 08:00:00Z";
      const body = { error: "invalid_client", error_description: description, error_codes: [7000218] };
      setup.fakes.script(TOKEN_ROUTE, [{ status: 400, headers: { "content-type": "application/json" }, body }]);
      await clickSignIn(session);
      const path = await invokeOk(session, "entra_config_path");
      // Microsoft's code and description are isolated from the sentence around them.
      const shown =
        "Microsoft nekade inloggningen: \u2068invalid_client\u2069 — \u2068AADSTS7000218: The request body must contain the " +
        "following parameter: 'client_assertion' or 'client_secret'.\u2069";
      assert.equal(await text(".sign-in-error"), `${shown}Inställningsfil: ${path}`);
      assert.equal(await text(".sign-in-error .dim"), `Inställningsfil: ${path}`);

      for (const [index, theme] of ["dark", "light"].entries()) {
        await setTheme(theme);
        const seen = await look();
        assert.deepEqual(
          seen.error,
          { color: seen.tokens.overdue, align: "left", whiteSpace: "pre-wrap", wrap: "anywhere", hint: seen.tokens.dim },
          theme,
        );
        assert.equal(seen.error.color, TOKENS.overdue[index], theme);
      }

      const logged = await waitFor(
        async () => {
          const rows = await invokeOk(session, "sql:select", {
            db: "sqlite:vimra.db",
            query: "SELECT level, message, data FROM app_log WHERE area = 'inloggning'",
            values: [],
          });
          return rows.length > 0 && rows;
        },
        { timeoutMs: 10_000, what: "the log line of the refusal" },
      );
      assert.equal(logged.length, 1);
      assert.equal(logged[0].level, "error");
      assert.equal(logged[0].message, "Inloggningen gick inte igenom");
      assert.equal(JSON.parse(logged[0].data).fel, `Microsoft svarade 400 Bad Request: ${JSON.stringify(body)}`);
      await shots("inloggning-fel");
    });
  });
});
