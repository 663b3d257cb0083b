// Signing in on a desktop without a default web browser, in the real program
// with the system's opener (GIO): the sign-in screen says in Swedish that no
// browser is set and how to set one, offers the sign-in page's address to
// copy, and a sign-in made from that address by hand, in a browser the user
// opens, completes the waiting attempt.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { request as httpsRequest } from "node:https";
import { join } from "node:path";
import { test } from "node:test";

import { inSignInTurn } from "../fakes/signInTurn.mjs";
import { startApp } from "./lib/app.mjs";
import { becomes } from "./lib/page.mjs";
import { prepareSignIn } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const IDENTIFIER = "se.vardekora.vimra.test";

// Whether a desktop entry in the data folders handles https addresses: a
// browser installed on this machine, which GIO would open.
function machineHasBrowser() {
  const dirs = (process.env.XDG_DATA_DIRS || "/usr/local/share:/usr/share").split(":");
  for (const dir of dirs) {
    let files;
    try {
      files = readdirSync(join(dir, "applications")).filter((f) => f.endsWith(".desktop"));
    } catch {
      continue;
    }
    for (const file of files) {
      if (readFileSync(join(dir, "applications", file), "utf8").includes("x-scheme-handler/https")) return true;
    }
  }
  return false;
}

// A GET through the fakes as the host of `url` (the fakes' CA trusted); resolves with the answer's location.
function locationOf(url, network) {
  const [host, port] = network.catch_all.split(":");
  const target = new URL(url);
  return new Promise((resolve, reject) => {
    const req = httpsRequest(
      { host, port: Number(port), path: target.pathname + target.search, servername: target.hostname, headers: { host: target.host }, ca: readFileSync(network.ca_file) },
      (res) => {
        res.resume();
        resolve(res.headers.location);
      },
    );
    req.once("error", reject);
    req.end();
  });
}

// The redirect as a browser sends it to the program's loopback listener; resolves with the page's text.
function deliver(location) {
  const target = new URL(location);
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: "127.0.0.1", port: Number(target.port), path: target.pathname + target.search }, (res) => {
      let body = "";
      res.setEncoding("utf8");
      res.on("data", (c) => (body += c));
      res.on("end", () => resolve(/<p>(.*)<\/p>/.exec(body)?.[1] ?? body));
    });
    req.once("error", reject);
    req.end();
  });
}

test("signing in without a default browser", { timeout: 180_000, skip: machineHasBrowser() && "this machine has a web browser for https addresses" }, async () => {
  const xvfb = await startXvfb({ screen: "1280x800x24" });
  let setup;
  let app;
  try {
    setup = await prepareSignIn();
    const network = { ...setup.fakes.testNetwork(), browser: "system" };
    writeFileSync(join(setup.folders.env.XDG_DATA_HOME, IDENTIFIER, "test-network.json"), JSON.stringify(network));
    app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
    const { session } = app;
    const text = (css) => session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
    await app.waitUntilReady();
    await becomes(session, "visible", "main to be shown by its start-up");
    await waitFor(async () => (await text(".sign-in-button")) === "Logga in med Microsoft", { timeoutMs: 10_000, what: "the sign-in screen" });

    await inSignInTurn(async () => {
      await session.click(await session.findElement(".sign-in-button"));
      const note = await waitFor(() => text(".sign-in-note"), { timeoutMs: 20_000, what: "the screen to say why no browser opened" });
      assert.match(note, /^Ingen webbläsare är vald som standard, så inloggningssidan kunde inte öppnas\./);
      assert.match(note, /xdg-settings set default-web-browser/);
      assert.equal(await text(".sign-in-error"), null);

      await session.click(await session.findElement(".sign-in-copy"));
      await waitFor(async () => (await text(".sign-in-copy")) === "Adressen är kopierad", { timeoutMs: 5_000, what: "the address copied" });
      const copied = await session.executeAsync("const done = arguments[0]; navigator.clipboard.readText().then(done, (e) => done('fel: ' + e));");
      const address = new URL(copied);
      assert.equal(`${address.origin}${address.pathname}`, "https://login.microsoftonline.com/tenant-t/oauth2/v2.0/authorize");
      assert.equal(address.searchParams.get("code_challenge_method"), "S256");
      assert.equal(address.searchParams.get("code_verifier"), null);

      // The user opens the address in a browser of their own: it signs in and is sent back to the program.
      const location = await locationOf(copied, network);
      assert.equal(await deliver(location), "Inloggad. Du kan stänga den här fliken.");
      await waitFor(async () => (await text(".main-area h1")) === "Idag", { timeoutMs: 30_000, what: "the layout on Idag" });
    });
  } finally {
    try {
      await app?.stop();
      await setup?.close();
    } finally {
      await xvfb.stop();
    }
  }
});
