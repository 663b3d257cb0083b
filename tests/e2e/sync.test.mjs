// Two instances of the program, each with its own folders and session bus,
// signed in as one user against the same loopback fakes, whose backend
// service carries the change log between them. A task typed into the
// quick-entry panel of the first goes out with its outgoing pass; the second
// has it after a sweep started from its account menu's sync command.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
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
const TITLE = "Från den första";

async function press(session, text) {
  const actions = [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
  await session.performActions([{ type: "key", id: "tangentbord", actions }]);
  await session.releaseActions();
}

const select = async (session, query, values = []) => invokeOk(session, "sql:select", { db: DB, query, values });

test("two instances of one user sync through the backend service", { timeout: 300_000 }, async (t) => {
  const xvfb = await startXvfb({ screen: "1280x800x24" });
  const fakesDir = mkdtempSync(join(tmpdir(), "vimra-e2e-fakes-"));
  const fakes = await startFakes(fakesDir);
  const setups = [];
  const apps = [];
  try {
    // Sign-ins take turns: the sign-in listens on one fixed port.
    for (let i = 0; i < 2; i += 1) {
      const setup = await prepareSignIn({ shared: fakes, backend: true });
      setups.push(setup);
      const app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
      apps.push(app);
      const { session } = app;
      await app.waitUntilReady();
      await becomes(session, "visible", "main to be shown by its start-up");
      await waitForElement(session, ".sign-in-button", "the sign-in screen");
      await clickSignIn(session);
      await waitFor(async () => (await select(session, "SELECT 1 FROM app_log WHERE message = 'Startsynken klar'")).length > 0, {
        timeoutMs: 30_000,
        what: `the start-up sync of instance ${i + 1}`,
      });
    }
    const [first, second] = apps;

    await t.test("both signed in as one account and met the service", async () => {
      for (const app of apps) {
        const account = await select(app.session, "SELECT value FROM settings WHERE key = 'konto.oid'");
        assert.deepEqual(account, [{ value: fakes.state.user.id }]);
        const lines = await select(app.session, "SELECT message FROM app_log WHERE area = 'backend'");
        assert.ok(lines.some((l) => l.message === "Ansluten"), JSON.stringify(lines));
      }
    });

    await t.test("a task typed on the first goes out with its outgoing pass", async () => {
      const { session } = first;
      const { panel } = await first.mainAndPanel();
      await invokeOk(session, "open_quick_entry");
      await inWindow(session, panel, async () => {
        await waitFor(async () => session.execute("return document.activeElement?.closest('.snabbfalt') !== null;"), {
          timeoutMs: 10_000,
          what: "the panel's field to take the focus",
        });
        await press(session, TITLE);
        await press(session, "\uE007");
      });
      await waitFor(() => fakes.backendLog().some((row) => row.field === "title" && row.value === TITLE), {
        timeoutMs: 20_000,
        what: "the task's title in the service's log",
      });
      await waitFor(async () => (await select(session, "SELECT COUNT(*) AS n FROM change_queue"))[0].n === 0, {
        timeoutMs: 10_000,
        what: "the first instance's queue to empty",
      });
    });

    await t.test("the second has it after a sweep from its sync command, and shows it in the inbox", async () => {
      const { session } = second;
      assert.deepEqual(await select(session, "SELECT id FROM tasks WHERE title = $1", [TITLE]), []);
      await session.click(await session.findElement(".sync-button"));
      await waitFor(async () => (await select(session, "SELECT id FROM tasks WHERE title = $1", [TITLE])).length === 1, {
        timeoutMs: 20_000,
        what: "the task on the second instance",
      });
      const asked = await select(session, "SELECT 1 FROM app_log WHERE message = 'Svep: begärt av användaren'");
      assert.equal(asked.length, 1);
      const inbox = await session.findElements(".view-row[data-view=inbox]");
      await session.click(inbox[0]);
      await waitFor(
        async () =>
          (await session.execute("return [...document.querySelectorAll('.task-row .task-title')].map((e) => e.textContent);")).includes(
            TITLE,
          ),
        { timeoutMs: 10_000, what: "the task in the second instance's inbox" },
      );
    });
  } finally {
    for (const app of apps) await app.stop().catch(() => {});
    for (const setup of setups) await setup.close().catch(() => {});
    await fakes.close();
    rmSync(fakesDir, { recursive: true, force: true });
    await xvfb.stop();
  }
});
