// The databases of the views' benchmark (views.measure.ts): the statements
// that fill an empty database with `tasks` tasks and what hangs on them.

// Proportions: a project per 50 tasks with 3 headings each, 20 tags; of the
// tasks 5 % in the inbox, 30 % scheduled over four months around today, 30 %
// anytime, 10 % someday, 25 % completed; 2 % in the trash; a third carry one
// or two tags, a fifth have three checklist items. Every fiftieth project is
// in the trash, with a third of its tasks trashed together with it, and three
// saved filters stand in the sidebar (a tag and open tasks; dates; a
// project). Besides, the project BIG holds 1,000 open tasks (and 50
// completed) in three headings and none, planned alike, a third of them with
// a tag; it is not counted above.
export const BIG = "p-stor";
export const BIG_TASKS = 1_000;

export function seedStatements(tasks: number, today: string): [string, unknown[]][] {
  const projects = Math.max(1, Math.floor(tasks / 50));
  const stamp = "2026-01-01T00:00:00Z";
  const numbers = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $1) ";
  return [
    [
      numbers +
        "INSERT INTO areas (id, name, sort_index, created_at, updated_at) " +
        "SELECT printf('a%03d', i), printf('Område %d', i), printf('c%03d', i), $2, $2 FROM n",
      [5, stamp],
    ],
    [
      numbers +
        "INSERT INTO projects (id, area_id, name, sort_index, created_at, updated_at) " +
        "SELECT printf('p%05d', i), printf('a%03d', i % 5), printf('Projekt %d', i), printf('d%04d', i), $2, $2 FROM n",
      [projects, stamp],
    ],
    [
      numbers +
        "INSERT INTO headings (id, project_id, name, sort_index, created_at, updated_at) " +
        "SELECT printf('h%06d', i), printf('p%05d', i / 3), printf('Rubrik %d', i), printf('c%03d', i % 3), $2, $2 FROM n",
      [projects * 3, stamp],
    ],
    [
      numbers +
        "INSERT INTO tags (id, name, color, sort_index, created_at, updated_at) " +
        "SELECT printf('g%02d', i), printf('tagg%d', i), 'blå', printf('c%03d', i), $2, $2 FROM n",
      [20, stamp],
    ],
    [
      numbers +
        "INSERT INTO tasks (id, project_id, heading_id, title, when_type, when_date, deadline, sort_index, " +
        "completed_at, deleted_at, created_at, updated_at) " +
        "SELECT printf('t%07d', i), " +
        "CASE WHEN i % 100 < 5 THEN NULL ELSE printf('p%05d', i % $3) END, " +
        "CASE WHEN i % 100 >= 5 AND i % 2 = 0 THEN printf('h%06d', (i % $3) * 3 + i % 3) END, " +
        "printf('Uppgift %d', i), " +
        "CASE WHEN i % 100 < 5 THEN 'inbox' WHEN i % 100 < 35 THEN 'scheduled' " +
        "WHEN i % 100 < 65 THEN 'anytime' WHEN i % 100 < 75 THEN 'someday' ELSE 'anytime' END, " +
        "CASE WHEN i % 100 >= 5 AND i % 100 < 35 THEN date($4, printf('%+d days', i % 121 - 60)) END, " +
        "CASE WHEN i % 7 = 0 THEN date($4, printf('%+d days', i % 31 - 10)) END, " +
        "printf('e%05d', i % 100000), " +
        "CASE WHEN i % 100 >= 75 THEN datetime($2, printf('+%d minutes', i)) END, " +
        "CASE WHEN i % 50 = 49 THEN $2 END, $2, $2 FROM n",
      [tasks, stamp, projects, today],
    ],
    [
      "INSERT INTO task_tags (task_id, tag_id) SELECT id, printf('g%02d', CAST(substr(id, 2) AS INTEGER) % 20) " +
        "FROM tasks WHERE CAST(substr(id, 2) AS INTEGER) % 3 = 0",
      [],
    ],
    [
      "INSERT INTO task_tags (task_id, tag_id) SELECT id, printf('g%02d', (CAST(substr(id, 2) AS INTEGER) + 7) % 20) " +
        "FROM tasks WHERE CAST(substr(id, 2) AS INTEGER) % 6 = 0",
      [],
    ],
    [
      "UPDATE projects SET deleted_at = printf('2026-02-%02dT10:00:00Z', CAST(substr(id, 2) AS INTEGER) % 28 + 1) " +
        "WHERE CAST(substr(id, 2) AS INTEGER) % 50 = 7",
      [],
    ],
    [
      "UPDATE tasks SET deleted_at = (SELECT p.deleted_at FROM projects p WHERE p.id = tasks.project_id) " +
        "WHERE project_id IN (SELECT id FROM projects WHERE deleted_at IS NOT NULL) " +
        "AND CAST(substr(id, 2) AS INTEGER) % 3 = 0",
      [],
    ],
    [
      "INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES ($1, 'Stort projekt', 'c0000', $2, $2)",
      [BIG, stamp],
    ],
    [
      numbers +
        "INSERT INTO headings (id, project_id, name, sort_index, created_at, updated_at) " +
        "SELECT printf('hs%d', i), $2, printf('Del %d', i), printf('c%03d', i), $3, $3 FROM n",
      [3, BIG, stamp],
    ],
    [
      numbers +
        "INSERT INTO tasks (id, project_id, heading_id, title, when_type, when_date, sort_index, completed_at, " +
        "created_at, updated_at) " +
        "SELECT printf('s%05d', i), $2, CASE WHEN i % 4 < 3 THEN printf('hs%d', i % 4) END, printf('Steg %d', i), " +
        "CASE WHEN i % 10 < 3 THEN 'scheduled' WHEN i % 10 < 8 THEN 'anytime' ELSE 'someday' END, " +
        "CASE WHEN i % 10 < 3 THEN date($4, printf('%+d days', i % 61 - 30)) END, printf('f%05d', i), " +
        "CASE WHEN i >= $5 THEN $3 END, $3, $3 FROM n",
      [BIG_TASKS + 50, BIG, stamp, today, BIG_TASKS],
    ],
    [
      "INSERT INTO task_tags (task_id, tag_id) SELECT id, printf('g%02d', CAST(substr(id, 2) AS INTEGER) % 20) " +
        "FROM tasks WHERE project_id = $1 AND CAST(substr(id, 2) AS INTEGER) % 3 = 0",
      [BIG],
    ],
    [
      "INSERT INTO filters (id, name, color, query, sort_index, created_at, updated_at) " +
        "VALUES ('f01', 'Jobb', 'blå', '#tagg3 & ej avklarad', 'a0', $1, $1), " +
        "('f02', 'Bråttom', 'röd', 'idag | (deadline & !inkorg)', 'a1', $1, $1), " +
        "('f03', 'Projekt 3', NULL, '@Projekt 3', 'a2', $1, $1)",
      [stamp],
    ],
    [
      "WITH k(j) AS (VALUES (0), (1), (2)) " +
        "INSERT INTO checklist_items (id, task_id, title, sort_index, done_at, created_at, updated_at) " +
        "SELECT t.id || '-' || k.j, t.id, 'Punkt', printf('c%03d', k.j), CASE WHEN k.j = 0 THEN $1 END, $1, $1 " +
        "FROM tasks t, k WHERE CAST(substr(t.id, 2) AS INTEGER) % 5 = 0",
      [stamp],
    ],
    // Statistics only on request (VIMRA_BENCH_ANALYZE=1): the program never
    // gathers them, and the planner's choices differ with them.
    ...(process.env.VIMRA_BENCH_ANALYZE === "1" ? [["ANALYZE", []] as [string, unknown[]]] : []),
  ];
}
