// The comment thread in the task card of the real program: a comment written
// with a dropped file is stored with the file in the attachment store, shows
// with its file in the card, and is there again when the card is opened anew.
// With VIMRA_E2E_SHOTS set to a folder, pictures of the thread in both themes
// are kept there.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { invokeOk, pressChord, waitForElement, waitForNoElement } from "./lib/page.mjs";
import { signInFromScreen, withSignInApp } from "./lib/signin.mjs";
import { waitFor } from "./lib/wait.mjs";
import { KEYS } from "./lib/webdriver.mjs";

const SHOTS = process.env.VIMRA_E2E_SHOTS;
const DB = "sqlite:vimra.db";

// A file dropped on the comment's writing area as the engine delivers a drop.
const DROP_FILE = `
  const [css, name, text] = arguments;
  const target = document.querySelector(css);
  const data = new DataTransfer();
  data.items.add(new File([text], name, { type: "text/plain" }));
  for (const type of ["dragenter", "dragover", "drop"]) {
    target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
  }`;

// What the thread shows: each comment's text and its files' names.
const THREAD = `
  return [...document.querySelectorAll(".task-card .comment")].map((c) => ({
    text: c.querySelector(".comment-body")?.textContent ?? null,
    files: [...c.querySelectorAll(".bilaga-namn")].map((f) => f.textContent),
  }));`;

/** The one comment, "Se skissen", with its one file. */
const shows = (comments) =>
  comments.length === 1 && comments[0].text === "Se skissen" && comments[0].files.join("|") === "skiss.txt";

test("a comment with a file in the task card", { timeout: 180_000 }, async () => {
  await withSignInApp({ screen: "1280x800x24" }, async ({ session }) => {
    const select = (query, values = []) => invokeOk(session, "sql:select", { db: DB, query, values });
    const keys = (...values) =>
      session.performActions([{ type: "key", id: "tangenter", actions: values.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }]);
    const type = (text) => keys(...text);
    const thread = () => session.execute(THREAD);

    await signInFromScreen(session);

    // A new task's card, with a title.
    await session.execute("document.activeElement?.blur();");
    await keys("n");
    await waitForElement(session, ".task-row-expanded .task-card", "the new task's card");
    const taskId = await session.execute("return document.querySelector('.task-row-expanded').dataset.task;");
    await type("Skissa köket");

    // The thread opens on a click, with the focus in its box.
    await session.click(await session.findElement(".task-card .comment-thread-header"));
    await waitFor(async () => session.execute("return document.activeElement?.matches('.comment-write textarea') ?? false;"), {
      timeoutMs: 5_000,
      what: "the comment box to take the focus",
    });
    await type("Se skissen");
    await session.execute(DROP_FILE, ".task-card .comment-write", "skiss.txt", "mått: 3 x 4 m");
    await waitFor(async () => (await session.execute("return document.querySelector('.comment-pending-name')?.textContent ?? null;")) === "skiss.txt", {
      timeoutMs: 5_000,
      what: "the dropped file among the comment's files",
    });

    // Ctrl+Enter sends; the comment shows with its file.
    await pressChord(session, KEYS.control, KEYS.enter);
    await waitFor(async () => shows(await thread()), {
      timeoutMs: 10_000,
      what: "the sent comment with its file",
    });
    assert.ok(await waitForElement(session, ".task-row-expanded .task-card", "the card to stay open after Ctrl+Enter"));

    if (SHOTS) {
      mkdirSync(SHOTS, { recursive: true });
      for (const theme of ["light", "dark"]) {
        await session.executeAsync(
          "document.documentElement.dataset.theme = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(arguments[1]));",
          theme,
        );
        writeFileSync(join(SHOTS, `kommentarer-${theme}.png`), await session.screenshot());
      }
    }

    // Stored: the comment on the task, the file in the attachment store, waiting for its upload.
    const stored = await select(
      "SELECT c.body, c.task_id, a.filename, a.cache_path, a.cache_state FROM comments c " +
        "JOIN attachments a ON a.attachable_type = 'comment' AND a.attachable_id = c.id WHERE c.deleted_at IS NULL",
    );
    assert.equal(stored.length, 1);
    assert.equal(stored[0].body, "Se skissen");
    assert.equal(stored[0].task_id, taskId);
    assert.equal(stored[0].filename, "skiss.txt");
    assert.equal(stored[0].cache_state, "pending_upload");
    assert.ok(existsSync(stored[0].cache_path), "the file lies in the attachment store");
    assert.equal(readFileSync(stored[0].cache_path, "utf8"), "mått: 3 x 4 m");

    // Closed and opened again: the thread opens by itself and shows the comment with its file.
    await session.click(await session.findElement(".task-card button.footer-done"));
    await waitForNoElement(session, ".task-row-expanded", "the card to close");
    const row = await session.findElement(`.task-row[data-task="${taskId}"]`);
    await session.execute("arguments[0].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));", row);
    await waitForElement(session, ".task-row-expanded .task-card", "the card again");
    await waitFor(async () => shows(await thread()), {
      timeoutMs: 10_000,
      what: "the comment with its file in the card opened again",
    });
  });
});
