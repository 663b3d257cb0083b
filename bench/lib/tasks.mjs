// Fills a running program's database with tasks through its own database
// service (the page's bridge), for the benchmarks that draw lists.
import { invokeOk } from "../../tests/e2e/lib/page.mjs";
import { signInFromScreen } from "../../tests/e2e/lib/signin.mjs";

const DB = "sqlite:vimra.db";
const STAMP = "2026-01-01T08:00:00Z";

/**
 * Inserts `count` tasks with ids `prefix`0… and valid order keys in id order;
 * `fields(i)` gives each one's { when, date, done } (when_type, when_date,
 * completed_at).
 */
export async function addTasks(session, prefix, count, fields) {
  for (let from = 0; from < count; from += 1000) {
    const marks = [];
    const values = [];
    for (let i = from; i < Math.min(from + 1000, count); i++) {
      const { when, date = null, done = null } = fields(i);
      const n = values.length;
      marks.push(`($${n + 1}, $${n + 2}, $${n + 3}, $${n + 4}, $${n + 5}, $${n + 6}, '${STAMP}', '${STAMP}')`);
      values.push(`${prefix}${i}`, `${prefix} uppgift ${i}`, when, date, done, `a0${String(i).padStart(5, "0")}V`);
    }
    await invokeOk(session, "sql:execute", {
      db: DB,
      query: `INSERT INTO tasks (id, title, when_type, when_date, completed_at, sort_index, created_at, updated_at) VALUES ${marks.join(", ")}`,
      values,
    });
  }
}

/** The page's own today, as the store writes dates. */
export const pageToday = (session) =>
  session.execute("const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;");

/**
 * Signs a started program in through the sign-in screen and waits for "Idag",
 * taking its turn on the one sign-in port with the tests that may run beside
 * (tests/e2e/lib/signin.mjs).
 */
export async function signInThroughScreen(session) {
  await signInFromScreen(session);
}
