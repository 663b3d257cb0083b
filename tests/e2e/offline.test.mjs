// A signed-in user starts the program again without a network, or with an
// identity platform that takes the request and never answers: the window
// opens on the user's "Idag" with its tasks under the account stored with
// the saved login, edits made meanwhile wait in the queue and go out once
// the network is back, and nothing asks for a sign-in; nor does a proxy's or a
// network's sign-in page answering in the platform's place. Only a login that
// the platform refuses, or one that cannot be read, brings the sign-in screen
// back, and the screen says why and what to do.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { startFakes } from "../fakes/fakes.mjs";
import { startApp } from "./lib/app.mjs";
import { becomes, inWindow, invokeOk, waitForElement } from "./lib/page.mjs";
import { clickSignIn, prepareSignIn } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const DB = "sqlite:vimra.db";
const TOKEN_ROUTE = "POST login.microsoftonline.com/tenant-t/oauth2/v2.0/token";
const TASK = "Köpa biljetter";
const OFFLINE_TASK = "Skrivet på tåget";

const select = (session, query, values = []) => invokeOk(session, "sql:select", { db: DB, query, values });
const text = (session, css) => session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
// The sign-in screen's error line, without the settings file's line under it.
const signInError = (session) =>
  session.execute("const e = document.querySelector('.sign-in-error'); return e ? e.firstChild.textContent : null;");
const rowTitles = (session) =>
  session.execute("return [...document.querySelectorAll('.task-row .task-title')].map((e) => e.textContent);");

async function press(session, keys) {
  const actions = [...keys].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
  await session.performActions([{ type: "key", id: "tangentbord", actions }]);
  await session.releaseActions();
}

// A loopback port on which nothing listens: connections to it are refused.
async function deadPort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

test("a saved login opens the user's tasks whatever the network does", { timeout: 420_000 }, async (t) => {
  const xvfb = await startXvfb({ screen: "1280x800x24" });
  const fakesDir = mkdtempSync(join(tmpdir(), "vimra-e2e-fakes-"));
  const fakes = await startFakes(fakesDir);
  const setup = await prepareSignIn({ shared: fakes, backend: true });
  const appDir = join(setup.folders.env.XDG_DATA_HOME, "se.vardekora.vimra.test");
  const networkFile = join(appDir, "test-network.json");
  const online = readFileSync(networkFile, "utf8");
  let app = null;
  const start = async ({ recordExit = false } = {}) => {
    app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices, recordExit });
    await app.waitUntilReady();
    await becomes(app.session, "visible", "main to be shown by its start-up");
    return app.session;
  };
  const stop = async () => {
    await app?.stop();
    app = null;
  };
  // The window as a user sees it right after the start: "Idag" with the
  // task, under the stored account, and no sign-in screen.
  const opensOnToday = async (session) => {
    await waitFor(async () => (await text(session, ".main-area h1")) === "Idag", {
      timeoutMs: 15_000,
      what: "the layout on Idag",
    }).catch(async (e) => {
      throw new Error(`${e.message}; the window shows: ${await session.execute("return document.body.innerText.slice(0, 300);")}`);
    });
    await waitFor(async () => (await rowTitles(session)).includes(TASK), { timeoutMs: 10_000, what: "the task in Idag" });
    assert.equal(await text(session, ".sign-in-button"), null);
    assert.equal(await text(session, ".account-name"), "Test");
  };

  try {
    await t.test("signed in once, with a task for today", async () => {
      const session = await start();
      await waitForElement(session, ".sign-in-button", "the sign-in screen");
      await clickSignIn(session);
      await waitFor(async () => (await select(session, "SELECT 1 FROM app_log WHERE message = 'Startsynken klar'")).length > 0, {
        timeoutMs: 30_000,
        what: "the start-up sync",
      });
      await invokeOk(session, "sql:execute", {
        db: DB,
        query:
          "INSERT INTO tasks (id, title, sort_index, created_at, updated_at, when_type, when_date) " +
          "VALUES ('a0000000-0000-4000-8000-000000000001', $1, 'a0', $2, $2, 'scheduled', $3)",
        values: [TASK, "2026-01-01T08:00:00Z", today()],
      });
      await stop();
      assert.ok(existsSync(join(appDir, "identity.bin")));
    });

    await t.test("no network: the tasks at once; an edit waits and goes out when the network is back", async () => {
      writeFileSync(networkFile, JSON.stringify({ ...JSON.parse(online), catch_all: `127.0.0.1:${await deadPort()}` }));
      const session = await start();
      await opensOnToday(session);
      // The sync waits and says so.
      await waitForElement(session, ".sync-button.sync-error", "the sync button in its error state");

      const { panel } = await app.mainAndPanel();
      await invokeOk(session, "open_quick_entry");
      await inWindow(session, panel, async () => {
        await waitFor(async () => session.execute("return document.activeElement?.closest('.snabbfalt') !== null;"), {
          timeoutMs: 10_000,
          what: "the panel's field to take the focus",
        });
        await press(session, OFFLINE_TASK);
        await press(session, "\uE007");
      });
      await waitFor(async () => (await select(session, "SELECT id FROM tasks WHERE title = $1", [OFFLINE_TASK])).length === 1, {
        timeoutMs: 10_000,
        what: "the task typed offline",
      });
      assert.ok((await select(session, "SELECT COUNT(*) AS n FROM change_queue"))[0].n > 0);
      assert.equal(fakes.backendLog().some((row) => row.value === OFFLINE_TASK), false);

      // The network comes back; the next sweep sends what waited, without a sign-in.
      writeFileSync(networkFile, online);
      await session.click(await session.findElement(".sync-button"));
      await waitFor(() => fakes.backendLog().some((row) => row.field === "title" && row.value === OFFLINE_TASK), {
        timeoutMs: 30_000,
        what: "the offline task in the service's log",
      });
      await waitFor(async () => (await select(session, "SELECT COUNT(*) AS n FROM change_queue"))[0].n === 0, {
        timeoutMs: 15_000,
        what: "the queue to empty",
      });
      await waitFor(async () => !(await session.execute("return !!document.querySelector('.sync-button.sync-error');")), {
        timeoutMs: 15_000,
        what: "the sync error to go",
      });
      assert.equal(await text(session, ".sign-in-button"), null);
      await stop();
    });

    await t.test("an identity platform that never answers: the tasks at once, and a quit still ends the program", async () => {
      fakes.script(TOKEN_ROUTE, Array(10).fill({ hang: true }));
      const session = await start({ recordExit: true });
      await opensOnToday(session);
      // The refresh and the start-up sync's requests all wait on the token
      // endpoint; the quit does not wait for them.
      await session.execute('setTimeout(() => window.__SHELL__.invoke("quit_app").catch(() => {})); return true;').catch(() => {});
      assert.equal(await app.waitForExitStatus({ timeoutMs: 15_000 }), "0");
      await stop();
      fakes.state.scripts.delete(TOKEN_ROUTE);
    });

    await t.test("a proxy's or a portal's page in the platform's place: the tasks, and the sync waits", async () => {
      const page = "<html><body>Logga in på hotellets nät</body></html>";
      fakes.script(TOKEN_ROUTE, [407, 403, 404].flatMap((status) => Array(4).fill({ status, body: page })));
      const session = await start();
      await opensOnToday(session);
      await waitForElement(session, ".sync-button.sync-error", "the sync button in its error state");
      assert.equal(await text(session, ".sign-in-button"), null);
      assert.ok(existsSync(join(appDir, "token.bin")));
      await stop();
      fakes.state.scripts.delete(TOKEN_ROUTE);
    });

    await t.test("a saved login that cannot be read: the sign-in screen says why and what to do", async () => {
      const tokenBin = join(appDir, "token.bin");
      const identityBin = join(appDir, "identity.bin");
      const login = readFileSync(tokenBin);
      const identity = readFileSync(identityBin);
      const again = "Logga in igen, så sparas inloggningen på nytt.";
      const unreadable = (inner) => `Sparad inloggning går inte att läsa: ${inner} (graph-förnyelse)\n\n${again}`;
      const notAFile = unreadable(`kan inte läsa ${tokenBin}: ingen vanlig fil`);
      const cases = [
        ["token.bin empty", () => writeFileSync(tokenBin, ""), unreadable("sparad inloggning är 0 byte")],
        ["token.bin damaged", () => writeFileSync(tokenBin, Buffer.alloc(60, 7)), unreadable("sparad inloggning går inte att avkoda")],
        ["token.bin a folder", () => mkdirSync(tokenBin), notAFile],
        ["token.bin a link to /dev/zero", () => symlinkSync("/dev/zero", tokenBin), notAFile],
        ["token.bin and identity.bin swapped", () => {
          writeFileSync(tokenBin, identity);
          writeFileSync(identityBin, login);
        }, unreadable("sparad inloggning går inte att avkoda")],
      ];
      for (const [name, damage, expected] of cases) {
        rmSync(tokenBin, { recursive: true, force: true });
        damage();
        const session = await start();
        await waitForElement(session, ".sign-in-button", `the sign-in screen (${name})`);
        assert.equal(await signInError(session), expected, name);
        await stop();
        rmSync(tokenBin, { recursive: true, force: true });
        writeFileSync(tokenBin, login);
        writeFileSync(identityBin, identity);
      }
    });

    await t.test("a login refused after the window opened: the sign-in screen, and the saved login is gone", async () => {
      const refused = { status: 400, body: { error: "invalid_grant", error_description: "AADSTS70000: expired" } };
      // The refusal comes after the window has opened on the stored account.
      // Held long enough for a start on a busy machine to open its window first.
      fakes.script(TOKEN_ROUTE, [{ ...refused, delayMs: 8000 }, refused, refused]);
      const session = await start();
      await opensOnToday(session);
      await waitForElement(session, ".sign-in-button", "the sign-in screen");
      assert.deepEqual(await rowTitles(session), []);
      await waitFor(async () => (await signInError(session)) !== null, { timeoutMs: 10_000, what: "the reason on the screen" });
      assert.equal(await signInError(session), "Microsoft godtar inte längre den sparade inloggningen (invalid_grant). Logga in igen.");
      await waitFor(async () => !existsSync(join(appDir, "token.bin")), { timeoutMs: 10_000, what: "the saved login to go" });
      assert.equal(existsSync(join(appDir, "identity.bin")), false);
      await stop();
    });
  } finally {
    await stop().catch(() => {});
    await setup.close().catch(() => {});
    await fakes.close();
    rmSync(fakesDir, { recursive: true, force: true });
    await xvfb.stop();
  }
});
