// The editors' code (the task card and the notes field) comes only at the
// user's first key or press of a start. A later start with the saved login,
// whose first input is the key for a new task: the card opens with its title
// field focused once the code is in, and the title keeps the last key typed
// right before Enter closes the card.
import assert from "node:assert/strict";
import { test } from "node:test";

import { startApp } from "./lib/app.mjs";
import { becomes, invokeOk, waitForElement, waitForNoElement } from "./lib/page.mjs";
import { prepareSignIn, signInFromScreen } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";
import { startXvfb } from "./lib/xvfb.mjs";

const DB = "sqlite:vimra.db";

const press = (session, ...values) =>
  session.performActions([
    { type: "key", id: "tangentbord", actions: values.flatMap((value) => [...value]).flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) },
  ]);

test("a card whose code comes with the first key opens focused and keeps the last key", { timeout: 180_000 }, async () => {
  const xvfb = await startXvfb({ screen: "1280x800x24" });
  const setup = await prepareSignIn();
  let app;
  try {
    app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
    await app.waitUntilReady();
    await signInFromScreen(app.session);
    await app.stop();

    app = await startApp({ display: xvfb.display, userFolders: setup.folders, busServices: setup.busServices });
    const { session } = app;
    await waitFor(async () => (await session.execute("return document.querySelector('.main-area h1')?.textContent;")) === "Idag", {
      timeoutMs: 30_000,
      what: "Idag after a start with the saved login",
    });
    await becomes(session, "visible", "the main window shown");

    await press(session, "n");
    await waitForElement(session, ".task-card .card-title .cm-content", "the new task's card");
    await waitFor(
      () => session.execute("return document.activeElement === document.querySelector('.task-card .card-title .cm-content');"),
      { timeoutMs: 5_000, what: "the title field to have the focus" },
    );

    await press(session, "Handla mjölk", "\uE007");
    await waitForNoElement(session, ".task-card", "the card to close with Enter");
    await waitFor(
      async () => {
        const rows = await invokeOk(session, "sql:select", { db: DB, query: "SELECT title FROM tasks WHERE deleted_at IS NULL", values: [] });
        return rows.length === 1 && rows[0].title === "Handla mjölk";
      },
      { timeoutMs: 10_000, what: "the title stored with its last key" },
    );
    assert.equal(await session.execute("return document.querySelector('.task-row .task-title')?.textContent;"), "Handla mjölk");
  } finally {
    await app?.stop();
    await setup.close();
    await xvfb.stop();
  }
});
