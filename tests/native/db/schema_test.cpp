// The schema as a file format, on a real migrated database: columns in their
// declared order, the indexes, the defaults, and the constraints that the
// engine enforces (CHECK lists, references, unique indexes, sequences).
#include <gtest/gtest.h>

#include <map>

#include "support.h"

namespace vimra::db {
namespace {

using test::rows_of;

// Fixture on a migrated database of its own: gtest builds a new object for each test, so a test
// may add, break or delete rows without touching the next. Tests write through `outcome` and
// compare the engine's message, and read back through `rows_of`, which gives the rows as JSON
// text. What is expected therefore depends on both the schema and the few rows that `SetUp` puts
// in.
class Schema : public ::testing::Test {
 protected:
  // Seeds the ids that the tests name: area 'o', project 'p' in it, soft-deleted project
  // 'p-borta', task 't' in 'p' and tag 'g'. Parents come before children, since a reference is
  // checked as each statement ends. The columns left out matter too: the defaults test reads them
  // back from 'p' and 'g'.
  void SetUp() override {
    db_.emplace(test::migrated(dir_ / "vimra.db"));
    // A fatal failure here makes gtest skip the test body, so no test runs on a half-filled
    // database.
    ASSERT_TRUE(db().exec_script(
                        "INSERT INTO areas (id, name, sort_index, created_at, updated_at) VALUES ('o', 'Hem', 'a0', 'x', 'x');"
                        "INSERT INTO projects (id, area_id, name, sort_index, created_at, updated_at)"
                        "  VALUES ('p', 'o', 'Flytt', 'a0', 'x', 'x');"
                        "INSERT INTO projects (id, name, sort_index, deleted_at, created_at, updated_at)"
                        "  VALUES ('p-borta', 'Gammalt', 'a1', 'x', 'x', 'x');"
                        "INSERT INTO tasks (id, project_id, sort_index, created_at, updated_at)"
                        "  VALUES ('t', 'p', 'a0', 'x', 'x');"
                        "INSERT INTO tags (id, name, sort_index, created_at, updated_at) VALUES ('g', 'Jobb', 'a0', 'x', 'x');")
                    .ok());
  }
  // Valid only once `SetUp` has filled `db_`; the optional is dereferenced without a check.
  Connection& db() { return *db_; }

  // Empty when the statement was accepted, else the engine's message.
  std::string outcome(const std::string& sql) {
    // Binds nothing, so the values must stand in the SQL itself. A refused statement leaves no
    // part of itself behind: when the second row of an INSERT breaks a constraint, the first is
    // undone as well.
    auto r = db().execute(sql, Json::array());
    return r ? "" : r.error();
  }

  // Declared before `db_` so that it is destroyed after it: the connection goes first, then the
  // directory that holds its file.
  test::TempDir dir_;
  std::optional<Connection> db_;
};

// The order is part of what is compared, not just the set of names. SQLite's ALTER TABLE ADD
// COLUMN puts a new column last, so it belongs at the end of its list here, even after updated_at,
// as origin does in attachments.
TEST_F(Schema, ColumnsStandInTheirDeclaredOrder) {
  // Column names parted by single spaces, just as `group_concat` joins them below; a doubled or
  // trailing space would fail the comparison.
  const std::map<std::string, std::string> tables = {
      {"areas", "id name emoji notes sort_index archived_at deleted_at created_at updated_at"},
      {"projects",
       "id area_id name emoji notes sort_index when_type when_date deadline is_shared planner_plan_id m365_group_id "
       "completed_at canceled_at deleted_at created_at updated_at"},
      {"headings", "id project_id name notes sort_index collapsed planner_bucket_id deleted_at created_at updated_at"},
      {"tasks",
       "id project_id heading_id area_id title notes when_type when_date deadline sort_index assignee_oid repeat_rule "
       "repeat_parent_id source_type source_url source_label origin planner_task_id planner_etag planner_dirty "
       "todo_task_id todo_external_id todo_completed completed_at canceled_at deleted_at created_at updated_at"},
      {"checklist_items", "id task_id title done_at sort_index planner_item_id deleted_at created_at updated_at"},
      {"comments",
       "id task_id body author_oid author_name written_at edited_at deleted_at created_at updated_at planner_post_id "
       "planner_dirty"},
      {"tags", "id name color sort_index favorite deleted_at created_at updated_at"},
      {"task_tags", "task_id tag_id"},
      {"attachments",
       "id attachable_type attachable_id filename mime_type byte_size sha256 storage drive_id item_id web_url "
       "cache_path cache_state created_by_oid sort_index deleted_at created_at updated_at origin"},
      {"filters", "id name color query favorite sort_index deleted_at created_at updated_at"},
      {"settings", "key value updated_at"},
      {"change_queue", "seq change_id entity_type entity_id field value occurred_at"},
      {"field_clock", "entity_type entity_id field occurred_at device_id"},
      {"cloud_deletions", "id drive_id item_id planner_task_id web_url filename queued_at"},
      {"planner_reference_removals", "id planner_task_id url filename queued_at"},
      {"app_log", "seq at level area message data"},
      {"notifications", "id kind title body occurred_at read_at ref_type ref_id created_at updated_at"},
  };
  for (const auto& [table, columns] : tables) {
    EXPECT_EQ(rows_of(db(), "SELECT group_concat(name, ' ') AS c FROM pragma_table_info('" + table + "')"),
              R"([{"c":")" + columns + R"("}])")
        << table;
  }
}

// Compares name, table and uniqueness of each index, not its columns or WHERE clause; those show
// through the query plans and the constraint cases further down. A new, renamed or dropped index
// must be entered here at its place in name order, where a name comes before the longer names it
// begins: idx_checklist_uppgift, then idx_checklist_uppgift_alla.
TEST_F(Schema, TheIndexesOfTheTwelveMigrations) {
  // The indexes that SQLite makes by itself for PRIMARY KEY and UNIQUE have no SQL text, so `sql
  // IS NOT NULL` leaves them out. The inner ORDER BY is what gives `group_concat` its rows in a
  // fixed order. A unique index gets a third part, as in idx_tags_namn:tags:unique.
  EXPECT_EQ(rows_of(db(), "SELECT group_concat(name || ':' || tbl_name || (CASE WHEN sql LIKE 'CREATE UNIQUE%'"
                          " THEN ':unique' ELSE '' END), ' ') AS i FROM (SELECT * FROM sqlite_master"
                          " WHERE type = 'index' AND sql IS NOT NULL ORDER BY name)"),
            R"([{"i":")"
            "idx_areas_papperskorg:areas idx_attachments_agare:attachments idx_attachments_ko:attachments "
            "idx_change_queue_falt:change_queue idx_checklist_uppgift:checklist_items "
            "idx_checklist_uppgift_alla:checklist_items idx_cloud_deletions_objekt:cloud_deletions:unique "
            "idx_comments_planner_dirty:comments idx_comments_planner_post:comments idx_comments_uppgift:comments "
            "idx_comments_uppgift_alla:comments idx_filters_favorit:filters idx_headings_projekt:headings "
            "idx_notifications_olasta:notifications idx_notifications_tid:notifications "
            "idx_project_task_counts_andrad:project_task_counts idx_projects_omrade:projects idx_projects_papperskorg:projects "
            "idx_reference_removals_lank:planner_reference_removals:unique idx_tags_favorit:tags "
            "idx_tags_namn:tags:unique idx_task_tags_tagg_uppgift:task_tags idx_tasks_deadline:tasks "
            "idx_tasks_epost:tasks idx_tasks_inkorg:tasks idx_tasks_kommande:tasks idx_tasks_loggbok:tasks "
            "idx_tasks_loggbok_ordning:tasks idx_tasks_namnlosa:tasks idx_tasks_namnlosa_hela:tasks idx_tasks_omrade:tasks "
            "idx_tasks_papperskorg:tasks idx_tasks_planner:tasks idx_tasks_planner_dirty:tasks "
            "idx_tasks_projekt:tasks idx_tasks_projekt_alla:tasks idx_tasks_rubrik:tasks "
            "idx_tasks_rubrik_alla:tasks idx_tasks_tillstand:tasks idx_tasks_todo_external:tasks idx_tasks_upprepning:tasks "
            "idx_tasks_vy_ordning:tasks idx_tasks_when:tasks idx_view_task_counts_hela:view_task_counts"
            R"("}])");
}

// The plan of `sql` as one line: the details of EXPLAIN QUERY PLAN, joined.
std::string plan_of(Connection& c, const std::string& sql) {
  // One value is bound when the text holds $1, otherwise none, so a statement may use no parameter
  // beyond $1. The date also fills the places where an id is expected; that does no harm, as
  // EXPLAIN QUERY PLAN describes the statement without running it.
  Json values = sql.find("$1") == std::string::npos ? Json::array() : Json::array({"2026-05-01"});
  auto rows = c.select("EXPLAIN QUERY PLAN " + sql, values);
  // gtest's fatal assertions need a function that returns void, so an error is handed back as the
  // plan. The caller then misses its index name in it and prints the text.
  if (!rows) return "fel: " + rows.error();
  std::string plan;
  // A statement with several SELECTs gives several plan rows; joined into one string, they can be
  // searched together for an index name.
  for (const Json& r : *rows) plan += r["detail"].get<std::string>() + "; ";
  return plan;
}

// Two things are asked of each plan: that it names the expected index, and that it has no sorting
// step. Together they mean that the rows come out of the index already in the order of the ORDER
// BY, so a change to either a statement's ORDER BY or an index's columns can fail this test.
TEST_F(Schema, TheViewListsAndTheLookUpsOfADeletionReadAnIndexInTheirOwnOrder) {
  // The statements in the shape the store writes them, without statistics
  // (ANALYZE) as in the program. "Idag" tests its date with "+": searched by
  // the date, the planner would take the date range of idx_tasks_when and
  // sort what it finds.
  const std::string open = "t.completed_at IS NULL AND t.canceled_at IS NULL AND t.deleted_at IS NULL";
  // Whether a date may be searched depends on the ORDER BY. "Idag" sorts by sort_index, and a
  // range of dates would deliver its rows by date; the unary "+" keeps that term away from the
  // indexes. "Kommande" sorts by when_date first, so there the date range already gives the right
  // order and the "+" is left out. In "Papperskorg" each SELECT of the UNION ALL must arrive
  // sorted by itself for SQLite to merge them without a sort.
  const struct {
    const char* what;
    std::string sql;
    const char* index;
  } cases[] = {
      {"Inkorg", "SELECT t.* FROM tasks t WHERE t.when_type = 'inbox' AND " + open + " ORDER BY t.sort_index, t.id",
       "idx_tasks_vy_ordning"},
      {"Idag",
       "SELECT t.* FROM tasks t WHERE t.when_type = 'scheduled' AND +t.when_date <= $1 AND " + open +
           " ORDER BY t.sort_index, t.id",
       "idx_tasks_vy_ordning"},
      {"När som helst",
       "SELECT t.* FROM tasks t WHERE t.when_type = 'anytime' AND " + open + " ORDER BY t.sort_index, t.id",
       "idx_tasks_vy_ordning"},
      {"Kommande",
       "SELECT t.* FROM tasks t WHERE t.when_type = 'scheduled' AND t.when_date > $1 AND " + open +
           " ORDER BY t.when_date, t.sort_index, t.id",
       "idx_tasks_kommande"},
      {"Loggbok",
       "SELECT t.* FROM tasks t WHERE t.completed_at IS NOT NULL AND t.deleted_at IS NULL"
       " ORDER BY t.completed_at DESC, t.id",
       "idx_tasks_loggbok_ordning"},
      {"Papperskorg",
       "SELECT 'task' AS kind, t.id, t.title, t.deleted_at, 0 AS task_count FROM tasks t WHERE t.deleted_at IS NOT NULL"
       " AND NOT EXISTS (SELECT 1 FROM projects tp WHERE tp.id = t.project_id AND tp.deleted_at = t.deleted_at)"
       " UNION ALL SELECT 'project' AS kind, p.id, p.name AS title, p.deleted_at, (SELECT COUNT(*) FROM tasks pt"
       " WHERE pt.project_id = p.id AND pt.deleted_at = p.deleted_at) AS task_count FROM projects p"
       " WHERE p.deleted_at IS NOT NULL UNION ALL SELECT 'area' AS kind, a.id, a.name AS title, a.deleted_at,"
       " 0 AS task_count FROM areas a WHERE a.deleted_at IS NOT NULL ORDER BY deleted_at DESC, title, id",
       "idx_tasks_papperskorg"},
      {"upprepningar av en uppgift", "SELECT 1 FROM tasks WHERE repeat_parent_id = $1", "idx_tasks_upprepning"},
      {"checklistpunkter av en uppgift", "SELECT 1 FROM checklist_items WHERE task_id = $1",
       "idx_checklist_uppgift_alla"},
      {"kommentarer av en uppgift", "SELECT 1 FROM comments WHERE task_id = $1", "idx_comments_uppgift_alla"},
      {"ett fälts ändringar",
       "SELECT seq FROM change_queue WHERE entity_type = 'task' AND entity_id = $1 AND field = 'title'",
       "idx_change_queue_falt"},
      {"en Planner-uppgift", "SELECT id FROM tasks WHERE planner_task_id = $1", "idx_tasks_planner"},
      {"uppgifter under en rubrik", "SELECT 1 FROM tasks WHERE heading_id = $1", "idx_tasks_rubrik_alla"},
      {"uppgifter i ett projekt", "SELECT 1 FROM tasks WHERE project_id = $1", "idx_tasks_projekt_alla"},
      {"uppgifter i ett område", "SELECT 1 FROM tasks WHERE area_id = $1", "idx_tasks_omrade"},
      {"projekt i ett område", "SELECT 1 FROM projects WHERE area_id = $1", "idx_projects_omrade"},
      {"rubriker i ett projekt", "SELECT 1 FROM headings WHERE project_id = $1", "idx_headings_projekt"},
      {"kopplingar till en tagg", "SELECT 1 FROM task_tags WHERE tag_id = $1", "idx_task_tags_tagg_uppgift"},
      {"e-postuppgifter som To Do inte har i fas",
       "SELECT COUNT(*) FROM tasks WHERE origin = 'todo' AND todo_task_id IS NOT NULL AND deleted_at IS NULL"
       " AND todo_completed <> (CASE WHEN completed_at IS NOT NULL THEN 1 ELSE 0 END)",
       "idx_tasks_epost"},
  };
  for (const auto& c : cases) {
    std::string plan = plan_of(db(), c.sql);
    // Here not-equal to npos means found, while in the next check equal to npos means absent.
    EXPECT_NE(plan.find(c.index), std::string::npos) << c.what << ": " << plan;
    // SQLite reports a sort as "USE TEMP B-TREE FOR ORDER BY", and this part of the phrase covers
    // the forms for GROUP BY and DISTINCT too. The look-ups without an ORDER BY pass here
    // whichever index they read.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.what << ": " << plan;
  }
  // Case 5, counted from 0, is "Papperskorg". It reads three tables and its entry has room for one
  // index, so those of projects and areas are checked here. A case put in before it shifts the
  // number.
  EXPECT_NE(plan_of(db(), cases[5].sql).find("idx_projects_papperskorg"), std::string::npos);
  EXPECT_NE(plan_of(db(), cases[5].sql).find("idx_areas_papperskorg"), std::string::npos);
}

// A column with a default can be left out of an INSERT, so a changed default alters what such
// statements store without any error. These checks pin the values.
TEST_F(Schema, RowsInsertedWithTheLeastGetTheDefaults) {
  // Names just the four columns that the row has to be given; the constraint test shows the same
  // INSERT refused without sort_index.
  ASSERT_EQ(outcome("INSERT INTO tasks (id, sort_index, created_at, updated_at) VALUES ('ny', 'a1', 'x', 'x')"), "");
  EXPECT_EQ(rows_of(db(), "SELECT title, notes, when_type, origin, planner_dirty, todo_completed FROM tasks"
                          " WHERE id = 'ny'"),
            R"([{"title":"","notes":"","when_type":"inbox","origin":"local","planner_dirty":0,"todo_completed":0}])");
  // 'p' was inserted without these two columns. A project starts as 'anytime' where a task starts
  // in the 'inbox', a value that the CHECK on projects does not allow.
  EXPECT_EQ(rows_of(db(), "SELECT when_type, is_shared FROM projects WHERE id = 'p'"),
            R"([{"when_type":"anytime","is_shared":0}])");
  ASSERT_EQ(outcome("INSERT INTO filters (id, name, query, sort_index, created_at, updated_at)"
                    " VALUES ('f', 'Idag', '#jobb', 'a0', 'x', 'x')"),
            "");
  // The two favorite columns have opposite defaults: a new filter is a favorite, a new tag is not.
  // Neither query needs a WHERE, as each table holds a single row at this point.
  EXPECT_EQ(rows_of(db(), "SELECT favorite FROM filters"), R"([{"favorite":1}])");
  EXPECT_EQ(rows_of(db(), "SELECT favorite FROM tags"), R"([{"favorite":0}])");
}

// One statement and its outcome. `sql` is a std::string because the attachment cases are put
// together at run time, and `what` is printed when the outcome differs.
struct Constraint {
  const char* what;
  std::string sql;
  const char* error;  // "" when the statement is accepted
};

// The cases run in order on one database with no reset between them. Accepted rows stay, so each
// new row needs an id of its own, and a later case may meet what an earlier one stored. Refused
// statements leave nothing behind, so 't', 'p' and 'o' are still as `SetUp` made them when the
// last cases need them.
TEST_F(Schema, TheEngineEnforcesTheConstraints) {
  // Ends inside the column list on purpose: a case either closes it with ")" or first adds one
  // more column, whose value then comes last in VALUES.
  const std::string attachment = "INSERT INTO attachments (id, attachable_type, attachable_id, filename, sort_index,"
                           " created_at, updated_at";
  // The messages are compared whole. For a CHECK, SQLite quotes the constraint's own text, so even
  // respacing its list in a migration changes what is expected here. The accepted cases mark the
  // limits: a CHECK fails only on false, and NULL IN (...) is NULL, so storage may be NULL; a NULL
  // project_id is not looked up; and 'p-borta' is still a row, so a reference to it holds.
  const Constraint cases[] = {
      // CHECK lists
      {"a project in the inbox",
       "INSERT INTO projects (id, name, sort_index, when_type, created_at, updated_at)"
       " VALUES ('p2', 'x', 'a1', 'inbox', 'x', 'x')",
       "CHECK constraint failed: when_type IN ('scheduled', 'anytime', 'someday')"},
      {"a task planned for 'later'", "UPDATE tasks SET when_type = 'later' WHERE id = 't'",
       "CHECK constraint failed: when_type IN ('inbox', 'scheduled', 'anytime', 'someday')"},
      {"a task from Outlook", "UPDATE tasks SET origin = 'outlook' WHERE id = 't'",
       "CHECK constraint failed: origin IN ('local', 'planner', 'todo')"},
      {"an attachment without cloud storage", attachment + ", storage) VALUES ('b1', 'task', 't', 'f', 'a0', 'x', 'x', NULL)", ""},
      {"an attachment in Dropbox",
       attachment + ", storage) VALUES ('b2', 'task', 't', 'f', 'a0', 'x', 'x', 'dropbox')",
       "CHECK constraint failed: storage IN ('onedrive', 'sharepoint')"},
      {"an attachment of an area",
       attachment + ") VALUES ('b3', 'area', 'o', 'f', 'a0', 'x', 'x')",
       "CHECK constraint failed: attachable_type IN ('task', 'project', 'heading', 'comment')"},
      {"an attachment in an unknown cache state",
       attachment + ", cache_state) VALUES ('b4', 'task', 't', 'f', 'a0', 'x', 'x', 'lost')",
       "CHECK constraint failed: cache_state IN ('pending_upload', 'synced', 'not_downloaded')"},
      {"an attachment from Planner",
       attachment + ", origin) VALUES ('b5', 'task', 't', 'f', 'a0', 'x', 'x', 'planner')", ""},
      {"an attachment from To Do",
       attachment + ", origin) VALUES ('b6', 'task', 't', 'f', 'a0', 'x', 'x', 'todo')",
       "CHECK constraint failed: origin IN ('local', 'planner')"},
      {"a log row at level debug",
       "INSERT INTO app_log (at, level, area, message) VALUES ('x', 'debug', 'app', 'm')",
       "CHECK constraint failed: level IN ('info', 'warn', 'error')"},
      {"a notification of a known kind",
       "INSERT INTO notifications (id, kind, title, occurred_at, created_at, updated_at)"
       " VALUES ('n1', 'planner_konflikt', 'x', 'x', 'x', 'x')",
       ""},
      {"a notification of a kind never seen before",
       "INSERT INTO notifications (id, kind, title, occurred_at, created_at, updated_at)"
       " VALUES ('n2', 'helt_ny_sort', 'x', 'x', 'x', 'x')",
       ""},
      // NOT NULL
      {"a task without a sort key", "INSERT INTO tasks (id, created_at, updated_at) VALUES ('t2', 'x', 'x')",
       "NOT NULL constraint failed: tasks.sort_index"},
      // unique indexes
      {"a second live tag of the same name",
       "INSERT INTO tags (id, name, sort_index, created_at, updated_at) VALUES ('g2', 'Jobb', 'a1', 'x', 'x')",
       "UNIQUE constraint failed: tags.name"},
      {"a tag whose name differs only in case",
       "INSERT INTO tags (id, name, sort_index, created_at, updated_at) VALUES ('g3', 'jobb', 'a1', 'x', 'x')", ""},
      {"a second queued change with the same change id",
       "INSERT INTO change_queue (change_id, entity_type, entity_id, field, occurred_at)"
       " VALUES ('c1', 'task', 't', 'title', 'x'), ('c1', 'task', 't', 'notes', 'x')",
       "UNIQUE constraint failed: change_queue.change_id"},
      {"a second clock of the same field",
       "INSERT INTO field_clock VALUES ('task', 't', 'title', 'x', 'd1'), ('task', 't', 'title', 'y', 'd2')",
       "UNIQUE constraint failed: field_clock.entity_type, field_clock.entity_id, field_clock.field"},
      {"the same cloud file queued twice",
       "INSERT INTO cloud_deletions (id, drive_id, item_id, queued_at) VALUES ('d1', 'D', 'I', 'x'), ('d2', 'D', 'I', 'x')",
       "UNIQUE constraint failed: cloud_deletions.drive_id, cloud_deletions.item_id"},
      {"the same Planner link queued twice",
       "INSERT INTO planner_reference_removals (id, planner_task_id, url, queued_at)"
       " VALUES ('r1', 'P', 'https://x', 'x'), ('r2', 'P', 'https://x', 'x')",
       "UNIQUE constraint failed: planner_reference_removals.planner_task_id, planner_reference_removals.url"},
      // references
      {"a task in a project that does not exist",
       "INSERT INTO tasks (id, project_id, sort_index, created_at, updated_at) VALUES ('t3', 'saknas', 'a0', 'x', 'x')",
       "FOREIGN KEY constraint failed"},
      {"a task without a project",
       "INSERT INTO tasks (id, project_id, sort_index, created_at, updated_at) VALUES ('t4', NULL, 'a0', 'x', 'x')", ""},
      {"a task in a soft-deleted project",
       "INSERT INTO tasks (id, project_id, sort_index, created_at, updated_at) VALUES ('t5', 'p-borta', 'a0', 'x', 'x')",
       ""},
      {"a heading of a project that does not exist",
       "INSERT INTO headings (id, project_id, name, sort_index, created_at, updated_at)"
       " VALUES ('h', 'saknas', 'R', 'a0', 'x', 'x')",
       "FOREIGN KEY constraint failed"},
      {"a link to a tag that does not exist", "INSERT INTO task_tags VALUES ('t', 'saknas')",
       "FOREIGN KEY constraint failed"},
      {"deleting an area that a project names", "DELETE FROM areas WHERE id = 'o'", "FOREIGN KEY constraint failed"},
      {"changing the id of a referenced project", "UPDATE projects SET id = 'p9' WHERE id = 'p'",
       "FOREIGN KEY constraint failed"},
  };
  // EXPECT rather than ASSERT, so that one differing message does not hide the cases after it.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.sql), c.error) << c.what;
  }
}

// Each round adds one child of 't', sees the deletion refused and takes the child away again, so
// that a refusal can only come from the reference under test. The refusal also shows that none of
// the four cascades: with ON DELETE CASCADE the deletion would go through and take the child with
// it.
TEST_F(Schema, ATaskIsDeletedForGoodOnlyOnceNothingReferencesIt) {
  const struct {
    const char* what;
    const char* child;
    // Frees 't' in one of two ways: the later occurrence stays as a task with its reference
    // cleared, the other children are deleted.
    const char* unlink;
  } children[] = {
      {"a later occurrence",
       "INSERT INTO tasks (id, repeat_parent_id, sort_index, created_at, updated_at) VALUES ('t-ny', 't', 'a1', 'x', 'x')",
       "UPDATE tasks SET repeat_parent_id = NULL WHERE id = 't-ny'"},
      {"a checklist item",
       "INSERT INTO checklist_items (id, task_id, sort_index, created_at, updated_at) VALUES ('c', 't', 'a0', 'x', 'x')",
       "DELETE FROM checklist_items"},
      {"a comment",
       "INSERT INTO comments (id, task_id, written_at, created_at, updated_at) VALUES ('k', 't', 'x', 'x', 'x')",
       "DELETE FROM comments"},
      {"a tag link", "INSERT INTO task_tags VALUES ('t', 'g')", "DELETE FROM task_tags"},
  };
  for (const auto& c : children) {
    // The checks in this loop do not print `c.what` themselves; the trace adds it to their
    // failures.
    SCOPED_TRACE(c.what);
    // Fatal, because without the child the next statement would really delete 't' and the
    // remaining rounds would have no task to refer to.
    ASSERT_EQ(outcome(c.child), "");
    EXPECT_EQ(outcome("DELETE FROM tasks WHERE id = 't'"), "FOREIGN KEY constraint failed");
    ASSERT_EQ(outcome(c.unlink), "");
  }
  // An attachment has no reference and does not hold its owner.
  ASSERT_EQ(outcome("INSERT INTO attachments (id, attachable_type, attachable_id, filename, sort_index, created_at,"
                    " updated_at) VALUES ('b', 'task', 't', 'f', 'a0', 'x', 'x')"),
            "");
  // Succeeds while attachment 'b' still names 't', and so also confirms that the rounds above left
  // no reference behind.
  EXPECT_EQ(outcome("DELETE FROM tasks WHERE id = 't'"), "");
}

// The counterpart of the case "a second live tag of the same name", where the same INSERT is
// refused while 'g' is live. Together they require that uniqueness of the name counts only tags
// without deleted_at. Clearing deleted_at on 'g' afterwards would bring the two names into
// conflict again.
TEST_F(Schema, ALiveTagNameIsFreeAgainOnceTheTagIsSoftDeleted) {
  ASSERT_EQ(outcome("UPDATE tags SET deleted_at = 'x' WHERE id = 'g'"), "");
  EXPECT_EQ(outcome("INSERT INTO tags (id, name, sort_index, created_at, updated_at) VALUES ('g2', 'Jobb', 'a1', 'x', 'x')"),
            "");
}

// Holds for AUTOINCREMENT keys. A plain INTEGER PRIMARY KEY takes the highest number present plus
// one, and would start again at 1 in an emptied table.
TEST_F(Schema, SequenceNumbersAreNeverReusedAfterRowsAreRemoved) {
  // change_id is unique, so the queue's statement makes a random one each time and can be run
  // repeatedly as it stands; the log has no such column.
  const struct {
    const char* table;
    const char* insert;
  } queues[] = {
      {"change_queue",
       "INSERT INTO change_queue (change_id, entity_type, entity_id, field, occurred_at)"
       " VALUES (hex(randomblob(8)), 'task', 't', 'title', 'x')"},
      {"app_log", "INSERT INTO app_log (at, level, area, message) VALUES ('x', 'info', 'app', 'm')"},
  };
  for (const auto& q : queues) {
    SCOPED_TRACE(q.table);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(outcome(q.insert), "");
    ASSERT_EQ(outcome(std::string("DELETE FROM ") + q.table), "");
    ASSERT_EQ(outcome(q.insert), "");
    // Three rows take 1, 2 and 3, all are removed, and the next gets 4. The exact number also
    // requires that neither the migrations nor `SetUp` has ever put a row in these tables.
    EXPECT_EQ(rows_of(db(), std::string("SELECT seq FROM ") + q.table), R"([{"seq":4}])");
  }
}

// The ids are random, so the second round does not clash on id but on the pair that says what to
// clean up: drive_id with item_id, or planner_task_id with url. Without those unique indexes both
// rounds would be stored.
TEST_F(Schema, QueuingTheSameCloudCleanUpTwiceWithTheConflictIgnoredLeavesOneRow) {
  for (int i = 0; i < 2; ++i) {
    // OR IGNORE drops the clashing row and reports success, so the outcome is empty in both
    // rounds; whether a row was stored shows only in the counts at the end.
    ASSERT_EQ(outcome("INSERT OR IGNORE INTO cloud_deletions (id, drive_id, item_id, queued_at)"
                      " VALUES (hex(randomblob(8)), 'D', 'I', 'x')"),
              "");
    ASSERT_EQ(outcome("INSERT OR IGNORE INTO planner_reference_removals (id, planner_task_id, url, queued_at)"
                      " VALUES (hex(randomblob(8)), 'P', 'https://x', 'x')"),
              "");
  }
  EXPECT_EQ(rows_of(db(), "SELECT (SELECT count(*) FROM cloud_deletions) AS a,"
                          " (SELECT count(*) FROM planner_reference_removals) AS b"),
            R"([{"a":1,"b":1}])");
}

}  // namespace
}  // namespace vimra::db
