// Typing a new task beside a row with a very long title and tag.
//
// Signs a test instance in (loopback fakes), puts one task into "Inkorg"
// whose title is TITLE_CHARS characters long, with a tag of TAG_CHARS letters
// and a deadline (and, with --project, a project of that long a name in the
// sidebar, which comes before the list in the page), opens a new task's card
// under it with "Lägg till uppgift" and types KEYS letters into its title, one
// key at a time through WebDriver. For each key the page itself records the
// time from the key's keydown to the end of the first frame after it (a task
// queued from requestAnimationFrame runs once that frame has been painted).
// Prints the median and the largest of those times, with the machine's load
// average. bench/README.md has the figures.
//
//   node bench/long_title_typing.mjs [keys] [--title=1000000] [--tag=500] [--project=0] [--rows=0]
//
// --rows adds that many more tasks with such a title above the new one.
//
// Needs what the end-to-end tests need (build/vimra-test, Xvfb,
// WebKitWebDriver, dbus, gnome-keyring).
import { loadavg } from "node:os";

import { invokeOk } from "../tests/e2e/lib/page.mjs";
import { signInFromScreen, withSignInApp } from "../tests/e2e/lib/signin.mjs";
import { waitFor } from "../tests/e2e/lib/wait.mjs";

const option = (name, fallback) => {
  const found = process.argv.find((a) => a.startsWith(`--${name}=`));
  return found ? Number(found.slice(name.length + 3)) : fallback;
};
const KEYS = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 40);
const TITLE_CHARS = option("title", 1_000_000);
const TAG_CHARS = option("tag", 500);
const PROJECT_CHARS = option("project", 0);
const ROWS = option("rows", 0);
const DB = "sqlite:vimra.db";
const STAMP = "2026-01-01T08:00:00Z";

function longTitle(length) {
  const words = "Protokoll från styrelsemötet med alla bilagor inklistrade ";
  return words.repeat(Math.ceil(length / words.length)).slice(0, length);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

await withSignInApp({ screen: "1280x800x24" }, async ({ session }) => {
  await signInFromScreen(session);
  const today = await session.execute("const d = new Date(); return d.toISOString().slice(0, 10);");
  await invokeOk(session, "sql:execute", {
    db: DB,
    query: `INSERT INTO tasks (id, title, when_type, deadline, sort_index, created_at, updated_at) VALUES ('lang', $1, 'inbox', $2, 'a0', '${STAMP}', '${STAMP}')`,
    values: [longTitle(TITLE_CHARS), today],
  });
  await invokeOk(session, "sql:execute", {
    db: DB,
    query: `INSERT INTO tags (id, name, sort_index, created_at, updated_at) VALUES ('lang-tagg', $1, 'a0', '${STAMP}', '${STAMP}')`,
    values: ["t".repeat(TAG_CHARS)],
  });
  await invokeOk(session, "sql:execute", { db: DB, query: "INSERT INTO task_tags (task_id, tag_id) VALUES ('lang', 'lang-tagg')", values: [] });
  for (let i = 0; i < ROWS; i++) {
    await invokeOk(session, "sql:execute", {
      db: DB,
      query: `INSERT INTO tasks (id, title, when_type, sort_index, created_at, updated_at) VALUES ($1, $2, 'inbox', $3, '${STAMP}', '${STAMP}')`,
      values: [`rad${i}`, longTitle(TITLE_CHARS), `a1${String(i).padStart(3, "0")}V`],
    });
  }
  if (PROJECT_CHARS > 0) {
    await invokeOk(session, "sql:execute", {
      db: DB,
      query: `INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ('langt-projekt', $1, 'a0', '${STAMP}', '${STAMP}')`,
      values: [longTitle(PROJECT_CHARS)],
    });
  }

  await session.execute("[...document.querySelectorAll('.view-row')].find((e) => e.dataset.view === 'inbox').click();");
  await waitFor(() => session.execute("return !!document.querySelector('.task-row[data-task=lang]');"), { timeoutMs: 20_000, what: "the long row" });
  await session.execute("document.querySelector('.add-row').click();");
  await waitFor(() => session.execute("return document.activeElement?.closest('.card-title-row') !== null && document.activeElement?.classList.contains('cm-content');"), {
    timeoutMs: 10_000,
    what: "the new task's title field",
  });
  await session.execute(`
    window.__keyTimes = [];
    window.addEventListener("keydown", () => {
      const start = performance.now();
      requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - start), 0));
    }, true);`);
  const letters = "abcdefghijklmnopqrstuvwxyz";
  for (let i = 0; i < KEYS; i++) {
    const key = letters[i % letters.length];
    await session.performActions([{ type: "key", id: "tangent", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }]);
    await waitFor(async () => (await session.execute("return window.__keyTimes.length;")) > i, { timeoutMs: 30_000, intervalMs: 5, what: `key ${i + 1}` });
  }
  const times = await session.execute("return window.__keyTimes;");
  const typed = await session.execute("return document.activeElement.textContent;");
  if (typed.length !== KEYS) throw new Error(`typed ${typed.length} of ${KEYS} letters: ${typed}`);
  const [one, five, fifteen] = loadavg();
  console.log(
    `title ${TITLE_CHARS} characters, tag ${TAG_CHARS}${PROJECT_CHARS ? `, project ${PROJECT_CHARS}` : ""}${ROWS ? `, ${ROWS} more such rows` : ""}: ${KEYS} keys, key to frame median ${median(times).toFixed(1)} ms, ` +
      `largest ${Math.max(...times).toFixed(1)} ms (load average ${one.toFixed(1)} ${five.toFixed(1)} ${fifteen.toFixed(1)})`,
  );
});
