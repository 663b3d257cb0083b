// The rows a row is put under: a task's project, section and area, a
// project's area, a section's project. One deleted for good a moment ago, on
// this device or by a sync from another, no longer exists; a write that
// names it is refused here, in words, before the database's foreign key
// refuses it in English.

import { select } from "./db";

type Target = { table: "projects" | "headings" | "areas"; text: string };

const TARGETS: Readonly<Record<"tasks" | "projects" | "headings", Readonly<Record<string, Target>>>> = {
  tasks: {
    project_id: { table: "projects", text: "Projektet som uppgiften skulle flyttas till finns inte längre." },
    heading_id: { table: "headings", text: "Sektionen som uppgiften skulle flyttas till finns inte längre." },
    area_id: { table: "areas", text: "Området som uppgiften skulle flyttas till finns inte längre." },
  },
  projects: {
    area_id: { table: "areas", text: "Området som projektet skulle flyttas till finns inte längre." },
  },
  headings: {
    project_id: { table: "projects", text: "Projektet som sektionen skulle flyttas till finns inte längre." },
  },
};

/**
 * Fails with the Swedish text of the first row named by `fields` (the
 * columns a write is about to change) that does not exist, trashed or not.
 */
export async function checkTargetsExist(
  table: "tasks" | "projects" | "headings",
  fields: Readonly<Record<string, unknown>>,
): Promise<void> {
  for (const [column, target] of Object.entries(TARGETS[table])) {
    const id = fields[column];
    if (typeof id !== "string" || id === "") continue;
    // The table name comes from the fixed list above.
    const found = await select(`SELECT 1 AS found FROM ${target.table} WHERE id = $1`, [id]);
    if (found.length === 0) throw new Error(target.text);
  }
}
