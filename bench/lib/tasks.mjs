// Fills a running program's database with tasks through its own database
// service (the page's bridge), for the benchmarks that draw lists.
import { invokeOk } from "../../tests/e2e/lib/page.mjs";
import { signInFromScreen } from "../../tests/e2e/lib/signin.mjs";

const DB = "sqlite:vimra.db";
const STAMP = "2026-01-01T08:00:00Z";

/**
 * Inserts `count` tasks with ids `prefix`0… and valid order keys in id order;
 * `fields(i)` gives each one's { when, date, done, project, heading }
 * (when_type, when_date, completed_at, project_id, heading_id).
 */
export async function addTasks(session, prefix, count, fields) {
  for (let from = 0; from < count; from += 1000) {
    const marks = [];
    const values = [];
    for (let i = from; i < Math.min(from + 1000, count); i++) {
      const { when, date = null, done = null, project = null, heading = null } = fields(i);
      const n = values.length;
      const places = Array.from({ length: 8 }, (_, k) => `$${n + k + 1}`).join(", ");
      marks.push(`(${places}, '${STAMP}', '${STAMP}')`);
      values.push(`${prefix}${i}`, `${prefix} uppgift ${i}`, when, date, done, `a0${String(i).padStart(5, "0")}V`, project, heading);
    }
    await invokeOk(session, "sql:execute", {
      db: DB,
      query:
        "INSERT INTO tasks (id, title, when_type, when_date, completed_at, sort_index, project_id, heading_id, " +
        `created_at, updated_at) VALUES ${marks.join(", ")}`,
      values,
    });
  }
}

/** Inserts a project `id` named `name` with the headings `headings` (ids), in that order. */
export async function addProject(session, id, name, headings = []) {
  await invokeOk(session, "sql:execute", {
    db: DB,
    query: `INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ($1, $2, 'a0', '${STAMP}', '${STAMP}')`,
    values: [id, name],
  });
  for (const [i, heading] of headings.entries()) {
    await invokeOk(session, "sql:execute", {
      db: DB,
      query:
        "INSERT INTO headings (id, project_id, name, sort_index, created_at, updated_at) " +
        `VALUES ($1, $2, $3, $4, '${STAMP}', '${STAMP}')`,
      values: [heading, id, `Del ${i + 1}`, `a${i}`],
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
