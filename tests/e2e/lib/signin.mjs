// A test instance that can sign in: the loopback fakes play the identity
// platform and Graph, the instance's own folder names them in
// test-network.json and carries an app registration (entra.json), and the
// run's session bus starts a gnome-keyring for the saved login.
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { API_SCOPE, startFakes } from "../../fakes/fakes.mjs";
import { inSignInTurn, portBusy } from "../../fakes/signInTurn.mjs";
import { startApp } from "./app.mjs";
import { makeUserFolders } from "./folders.mjs";
import { becomes } from "./page.mjs";
import { sleep, waitFor } from "./wait.mjs";
import { startXvfb } from "./xvfb.mjs";

const IDENTIFIER = "se.vardekora.vimra.test";

// `shared`: fakes that several instances use (closed by their owner, not
// here); `backend`: the registration names the fakes' backend service, so
// the instance syncs its changes through it.
export async function prepareSignIn({ shared = null, backend = false } = {}) {
  const folders = makeUserFolders("vimra-e2e-inloggning-");
  const fakesDir = shared ? null : mkdtempSync(join(tmpdir(), "vimra-e2e-fakes-"));
  const fakes = shared ?? (await startFakes(fakesDir));
  const appDir = join(folders.env.XDG_DATA_HOME, IDENTIFIER);
  mkdirSync(appDir, { recursive: true });
  chmodSync(appDir, 0o700);
  writeFileSync(join(appDir, "test-network.json"), JSON.stringify(fakes.testNetwork()));
  const registration = { tenant_id: "tenant-t", client_id: "client-c" };
  if (backend) Object.assign(registration, { api_scope: API_SCOPE, api_url: "https://backend.vimra.example" });
  writeFileSync(join(appDir, "entra.json"), JSON.stringify(registration));
  // The keyring, started by the bus when the program first asks for it.
  const keyring = join(folders.root, "keyring.sh");
  writeFileSync(keyring, "#!/bin/sh\nprintf pw | exec gnome-keyring-daemon --unlock --foreground --components=secrets\n", { mode: 0o755 });
  return {
    folders,
    fakes,
    busServices: { "org.freedesktop.secrets": keyring },
    async close() {
      if (!shared) {
        await fakes.close();
        rmSync(fakesDir, { recursive: true, force: true });
      }
      folders.remove();
    },
  };
}

// Runs `body` with a test instance on a display of its own that can sign in,
// once its start-up has shown the main window (still signed out), and stops
// the program, the fakes and the display afterwards whatever happened.
export async function withSignInApp({ screen = "1280x800x24" } = {}, body) {
  const xvfb = await startXvfb({ screen });
  let setup;
  let app;
  try {
    setup = await prepareSignIn();
    app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
    await app.waitUntilReady();
    await becomes(app.session, "visible", "main to be shown by its start-up");
    return await body({ xvfb, setup, app, session: app.session });
  } finally {
    await app?.stop();
    await setup?.close();
    await xvfb.stop();
  }
}

// Presses "Logga in med Microsoft" in its turn on the program's one sign-in
// port (see fakes/signInTurn.mjs) and waits until the sign-in is over: the
// screen has gone, or it shows an error. A port still held a moment by a run
// that takes no turn (another checkout's) is tried again.
export async function clickSignIn(session) {
  await inSignInTurn(async () => {
    for (let attempt = 1; ; attempt += 1) {
      await session.click(await session.findElement(".sign-in-button"));
      const error = await waitFor(
        () =>
          session.execute(`
            const shown = document.querySelector(".sign-in-error");
            if (shown) return shown.textContent;
            return document.querySelector(".sign-in-button") ? false : "";`),
        { timeoutMs: 40_000, intervalMs: 50, what: "the sign-in to end" },
      );
      if (!portBusy(error) || attempt >= 40) return;
      await sleep(250);
    }
  });
}

// Signs in from the sign-in screen through the test browser and waits for the
// layout on "Idag"; a failure says what the window shows instead.
export async function signInFromScreen(session) {
  const text = (css) => session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
  await waitFor(async () => (await text(".sign-in-button")) === "Logga in med Microsoft", { timeoutMs: 10_000, what: "the sign-in screen" });
  await clickSignIn(session);
  await waitFor(async () => (await text(".main-area h1")) === "Idag", { timeoutMs: 40_000, what: "the layout on Idag" }).catch(async (e) => {
    throw new Error(`${e.message}; the window shows: ${await session.execute("return document.body.innerText.slice(0, 300);")}`);
  });
}
