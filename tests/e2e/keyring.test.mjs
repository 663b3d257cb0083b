// The keyring behind the saved login, in the real program: without a Secret
// Service the sign-in fails at once, before the browser; with the saved
// login's keyring locked, the start stays signed out without a prompt and
// without touching token.bin, its sign-in screen saying so, a request that needs the saved login says the
// keyring is locked, and the sign-in button offers the desktop's
// unlock prompt (the real gcr-prompter on the test display): declined, the
// sign-in screen says the keyring is locked; answered with the password, the
// sign-in goes through under the same key.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { inSignInTurn, portBusy } from "../fakes/signInTurn.mjs";
import { startApp } from "./lib/app.mjs";
import { becomes, invoke } from "./lib/page.mjs";
import { clickSignIn, prepareSignIn, signInFromScreen } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";
import { runTool, typeInto } from "./lib/xtools.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const IDENTIFIER = "se.vardekora.vimra.test";
const LOCKED = "kan inte nå nyckelringen: den är låst: lås upp den (till exempel genom att logga in på skrivbordet igen) och försök igen";

const text = (session, css) =>
  session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
// The error line's own text, without the settings file's line under it.
const signInError = (session) =>
  session.execute("const e = document.querySelector('.sign-in-error'); return e ? e.firstChild.textContent : null;");
const signInScreen = (session) =>
  waitFor(async () => (await text(session, ".sign-in-button")) === "Logga in med Microsoft", {
    timeoutMs: 20_000,
    what: "the sign-in screen",
  });
const authorizeRequests = (fakes) =>
  fakes.state.requests.filter((r) => r.host === "login.microsoftonline.com" && r.path.startsWith("/tenant-t/oauth2/v2.0/authorize"));

// The keyring's unlock prompts shown on the display (gcr-prompter's windows).
async function unlockPrompts(display) {
  try {
    return (await runTool(display, "xdotool", ["search", "--onlyvisible", "--class", "gcr-prompter"])).split("\n").filter(Boolean);
  } catch (e) {
    if (e.code === 1) return []; // none
    throw e;
  }
}

// The key as another program on the run's bus reads it (only while unlocked).
function keyringEntry(env) {
  return new Promise((resolve, reject) => {
    execFile(
      "secret-tool",
      ["lookup", "service", IDENTIFIER, "user", "microsoft-refresh-token"],
      { env, timeout: 10_000, encoding: "utf8" },
      (error, stdout) => (error ? reject(error) : resolve(stdout)),
    );
  });
}

// Presses the sign-in button, answers the unlock prompt with `keys` and waits
// for the sign-in to end: the error line's text, or "" when signed in. A port
// held by a run that takes no turn is tried again, the keyring by then open.
async function signInThroughPrompt(session, display, keys) {
  const shown = await inSignInTurn(async () => {
    await session.click(await session.findElement(".sign-in-button"));
    const [prompt] = await waitFor(async () => {
      const prompts = await unlockPrompts(display);
      return prompts.length > 0 && prompts;
    }, { timeoutMs: 20_000, what: "the keyring's unlock prompt" });
    await typeInto(display, prompt, keys);
    return waitFor(
      async () => (await signInError(session)) ?? ((await text(session, ".sign-in-button")) ? false : ""),
      { timeoutMs: 40_000, what: "the sign-in to end" },
    );
  });
  if (!portBusy(shown)) return shown;
  await clickSignIn(session);
  return (await signInError(session)) ?? "";
}

test("without a Secret Service the sign-in fails at once, before the browser", { timeout: 120_000 }, async () => {
  const xvfb = await startXvfb();
  let setup;
  let app;
  try {
    setup = await prepareSignIn();
    // A service that cannot be started stands for a desktop without one.
    app = await startApp({
      display: xvfb.display,
      userFolders: setup.folders,
      busServices: { "org.freedesktop.secrets": "/bin/false" },
    });
    const { session } = app;
    await app.waitUntilReady();
    await becomes(session, "visible", "main to be shown by its start-up");
    await signInScreen(session);

    await clickSignIn(session);
    const shown = await signInError(session);
    assert.match(shown ?? "", /^kan inte nå nyckelringen: \S/);
    assert.ok(!shown.includes("låst"), shown);
    assert.deepEqual(authorizeRequests(setup.fakes), [], "the test browser reached the authorize address");
    assert.equal(await text(session, ".sign-in-button"), "Logga in med Microsoft");
    assert.equal(existsSync(join(setup.folders.env.XDG_DATA_HOME, IDENTIFIER, "token.bin")), false);
  } finally {
    await app?.stop();
    await setup?.close();
    await xvfb.stop();
  }
});

test("a locked keyring with a saved login", { timeout: 240_000 }, async (t) => {
  const xvfb = await startXvfb();
  let setup;
  let app;
  try {
    setup = await prepareSignIn();
    const tokenBin = join(setup.folders.env.XDG_DATA_HOME, IDENTIFIER, "token.bin");

    // The first start signs in; the key lies in the keyring, unlocked at start.
    app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
    await app.waitUntilReady();
    await signInFromScreen(app.session);
    const key = await keyringEntry(app.env);
    assert.equal(key.length, 43, key);
    await app.stop();
    app = null;
    const saved = readFileSync(tokenBin);

    // The next start's keyring daemon gets no password: the keyring stays
    // locked, as on a desktop that did not unlock it at log-in.
    const lockedKeyring = join(setup.folders.root, "keyring-locked.sh");
    writeFileSync(lockedKeyring, "#!/bin/sh\nexec gnome-keyring-daemon --foreground --components=secrets\n", { mode: 0o755 });
    app = await startApp({
      display: xvfb.display,
      userFolders: setup.folders,
      busServices: { "org.freedesktop.secrets": lockedKeyring },
    });
    const { session } = app;
    await app.waitUntilReady();
    const authorizeBefore = authorizeRequests(setup.fakes).length;

    await t.test("the start stays signed out, says why, asks nothing and leaves token.bin", async () => {
      await signInScreen(session);
      assert.equal(
        await signInError(session),
        "Nyckelringen är låst, så den sparade inloggningen går inte att läsa. Lås upp nyckelringen (till exempel genom att " +
          "logga in på skrivbordet igen) och logga sedan in här.",
      );
      assert.deepEqual(await unlockPrompts(xvfb.display), []);
      // A keyring not unlocked since its daemon started shows no entries; the
      // saved login is still reported as locked away, not as gone.
      assert.deepEqual(await invoke(session, "graph_get", { path: "/me" }), {
        error: `Sparad inloggning går inte att läsa: ${LOCKED} (graph-förnyelse)`,
      });
      assert.deepEqual(await unlockPrompts(xvfb.display), []);
      assert.deepEqual(readFileSync(tokenBin), saved);
    });

    await t.test("the user declines the unlock prompt: the sign-in screen says the keyring is locked", async () => {
      const shown = await signInThroughPrompt(session, xvfb.display, ["Escape"]);
      assert.equal(shown, LOCKED);
      assert.equal(authorizeRequests(setup.fakes).length, authorizeBefore, "the browser was opened");
      assert.deepEqual(readFileSync(tokenBin), saved);
    });

    await t.test("the user unlocks it at the prompt: the sign-in goes through under the same key", async () => {
      const shown = await signInThroughPrompt(session, xvfb.display, ["p", "w", "Return"]);
      assert.equal(shown, "");
      await waitFor(async () => (await text(session, ".main-area h1")) === "Idag", { timeoutMs: 20_000, what: "the layout on Idag" });
      assert.equal(authorizeRequests(setup.fakes).length, authorizeBefore + 1);
      assert.equal(await keyringEntry(app.env), key);
      assert.notDeepEqual(readFileSync(tokenBin), saved);
    });
  } finally {
    await app?.stop();
    await setup?.close();
    await xvfb.stop();
  }
});
