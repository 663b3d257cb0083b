// The migration texts as the program carries them, and the migration runner on
// real database files: a first run, a run that only checks, the refusals that
// leave a database untouched, a failing migration, and an older database.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "db/pool.h"
#include "support.h"

namespace vimra::db {
namespace {

using test::file_bytes;
using test::hex;
using test::migrated;
using test::rows_of;
using test::TempDir;

// `std::tolower` is undefined for negative values other than EOF, and a plain char can be
// negative, hence the cast first. Needed because SQLite's `hex()` writes upper case while the sums
// here are in lower case.
std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The version is padded to four digits, so version 7 with the description "index" gives
// "0007_index.sql". This is the key into the sums as well as the name on disk, so both have to
// follow the same form.
std::string file_name(const Migration& m) {
  char number[16];
  std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(m.version));
  return std::string(number) + "_" + m.description + ".sql";
}

// The checked-in list: "<sha-384 in hex>  <file name>" per line, after
// comment lines that begin with "#".
std::map<std::string, std::string> checked_in_sums() {
  std::map<std::string, std::string> sums;
  // A list that cannot be opened gives no lines and so an empty map. The caller notices this when
  // it compares the number of sums with the number of migrations.
  std::ifstream in(VIMRA_MIGRATION_SUMS);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string sum, name;
    // Reading by white space takes the two blanks between the fields in its stride. A line without
    // both fields is left out, and if a name came twice the later sum would win.
    if (fields >> sum >> name) sums[name] = sum;
  }
  return sums;
}

TEST(MigrationTexts, TheTwelveReleasedTextsAreCarriedByteForByte) {
  auto list = vimra_migrations();
  std::vector<std::pair<int64_t, std::string>> seen;
  for (const auto& m : list) seen.emplace_back(m.version, m.description);
  // Comparing the whole list pins the order and the numbering too, not just that each description
  // is present.
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, std::string>>{{1, "grundschema"},
                                                                {2, "planner_kommentarer"},
                                                                {3, "molnstadning"},
                                                                {4, "bilagor_fran_planner"},
                                                                {5, "logg"},
                                                                {6, "aviseringar"},
                                                                {7, "index"},
                                                                {8, "raknare"},
                                                                {9, "sidopanel_och_papperskorg"},
                                                                {10, "vy_och_projektsiffror"},
                                                                {11, "filtersiffror"},
                                                                {12, "projektsiffror_andrade"}}));

  auto sums = checked_in_sums();
  // Catches a sum without a migration, which the loop below would not see because it goes through
  // the migrations.
  EXPECT_EQ(sums.size(), list.size());
  for (const auto& m : list) {
    std::string name = file_name(m);
    SCOPED_TRACE(name);
    // The text built into the program is held against the file on disk, so a step that changes
    // bytes on the way in is caught.
    EXPECT_EQ(m.sql, file_bytes(std::filesystem::path(VIMRA_MIGRATIONS_DIR) / name));
    // An edit made to the file reaches the built-in text as well and passes the comparison above;
    // it is the separate list of sums that gives it away. A name missing from the list yields an
    // empty sum and fails too.
    EXPECT_EQ(hex(checksum(m.sql)), sums[name]) << "a released migration was edited";
    // CRLF everywhere: a converted line end would change the checksum.
    for (size_t i = 0; i < m.sql.size(); ++i) {
      // Both directions are checked, a line feed without a carriage return before it and a
      // carriage return without a line feed after it. The index tests come first so that neither
      // end of the text is overrun.
      if (m.sql[i] == '\n') {
        ASSERT_TRUE(i > 0 && m.sql[i - 1] == '\r') << "bare LF at byte " << i;
      }
      if (m.sql[i] == '\r') {
        ASSERT_TRUE(i + 1 < m.sql.size() && m.sql[i + 1] == '\n') << "bare CR at byte " << i;
      }
    }
  }
}

TEST(MigrationRunner, AnEmptyFileGetsTwentyOneTablesAndTenRecordsThenIsOnlyChecked) {
  TempDir dir;
  auto file = dir / "vimra.db";
  {
    // The block closes the connection before the file's bytes are read below, so that they are
    // those of a finished first run.
    Connection c = migrated(file);
    // The names are sorted in an inner query and joined into one string, so a missing or extra
    // table shows up in a single comparison. SQLite's own tables and the runner's `_migrations`
    // are left out.
    EXPECT_EQ(rows_of(c, "SELECT group_concat(name, ' ') AS t FROM (SELECT name FROM sqlite_master"
                         " WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> '_migrations' ORDER BY name)"),
              R"([{"t":"app_log areas attachments change_counters change_queue checklist_items cloud_deletions comments field_clock )"
              R"(filters headings notifications planner_reference_removals project_task_counts projects settings tag_open_counts )"
              R"(tags task_tags tasks view_task_counts"}])");

    auto records = c.select("SELECT version, description, success, hex(checksum) AS sum, execution_time"
                            " FROM _migrations ORDER BY version",
                            Json::array());
    ASSERT_TRUE(records.ok()) << records.error();
    auto list = vimra_migrations();
    // Fatal on purpose: the loop indexes the records by the list's positions and must not run past
    // them.
    ASSERT_EQ(records->size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      const Json& r = (*records)[i];
      EXPECT_EQ(r["version"], list[i].version);
      EXPECT_EQ(r["description"], list[i].description);
      EXPECT_EQ(r["success"], 1);
      // The stored checksum is a blob, so it is read as hex and brought to lower case before it is
      // compared with one computed afresh from the text.
      EXPECT_EQ(lower(r["sum"].get<std::string>()), hex(checksum(list[i].sql)));
      EXPECT_GE(r["execution_time"].get<int64_t>(), 0) << "the time is written after the commit";
    }
  }

  // A second run finds each version recorded with the right checksum and must write nothing, not
  // even a new time. Comparing the bytes also shows changes that a query would miss.
  std::string before = file_bytes(file);
  Connection again = migrated(file);
  EXPECT_EQ(file_bytes(file), before);
}

// A database that the runner must refuse, and leave exactly as it was.
struct Refusal {
  const char* what;
  const char* prepare;                                   // run on the migrated file first, or ""
  // Works on the test's own copy of the list, so the real migrations stay as they are for the next
  // case. A function that does nothing means that the fault lies in the database instead.
  std::function<void(std::vector<Migration>&)> change;  // what differs in the list presented
  const char* error;
};

TEST(MigrationRunner, RefusesAChangedMissingOrPartialMigrationWithoutTouchingTheFile) {
  // The three cases stand for a text that no longer matches its record, a record that has no text,
  // and a record marked as unfinished.
  const Refusal cases[] = {
      {"one line end of version 3 turned into LF", "",
       [](auto& list) {
         std::string& sql = list[2].sql;
         // Erases one character at the start of the first CRLF, the carriage return. The SQL means
         // the same afterwards, but its checksum does not match, and that is enough for a refusal.
         sql.erase(sql.find("\r\n"), 1);
       },
       "databasändring 3 har ändrats sedan den gjordes i databasen"},
      {"version 12 no longer in the list", "", [](auto& list) { list.pop_back(); },
       "databasen har ändring 12, som den här versionen av Vimra inte känner till (den kommer från en nyare version)"},
      {"version 2 recorded as not successful", "UPDATE _migrations SET success = 0 WHERE version = 2",
       [](auto&) {}, "databasändring 2 är bara delvis gjord; rätta databasen och ta bort dess rad i _migrations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto file = dir / "vimra.db";
    {
      Connection db = migrated(file);
      if (*c.prepare) {
        ASSERT_TRUE(db.exec_script(c.prepare).ok());
      }
    }
    // Taken after the preparing connection has closed, so the change made by `prepare` is part of
    // the state that has to be kept.
    std::string before = file_bytes(file);

    auto list = vimra_migrations();
    c.change(list);
    // Opened without the helper `migrated`, because here the run itself is expected to fail and
    // its error is what the case is about.
    auto db = Connection::open(file);
    ASSERT_TRUE(db.ok());
    Status s = migrate(*db, list);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    // A refusal has to come before the first write. Versions that could still be applied are not a
    // reason to begin.
    EXPECT_EQ(file_bytes(file), before);
  }
}

TEST(MigrationRunner, AFailingStatementRollsItsMigrationBackAndLeavesNoRecord) {
  TempDir dir;
  auto file = dir / "vimra.db";
  // The list is zero-based while versions start at 1, so version 6 is at index 5. The fault comes
  // last in its text, which means that the version's own statements have already run when it
  // fails.
  auto list = vimra_migrations();
  // Version 6 as released, with a failing statement after its own.
  list[5].sql += "INSERT INTO ingenstans VALUES (1);\r\n";

  auto db = Connection::open(file);
  ASSERT_TRUE(db.ok());
  Status s = migrate(*db, list);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "databasändring 6 gick inte att göra: databasens innehåll stämmer inte med ändringen");
  // Each migration is committed by itself, so versions 1 to 5 stay when version 6 fails. Nothing
  // after the failed version is tried.
  EXPECT_EQ(rows_of(*db, "SELECT group_concat(version) AS v FROM _migrations"), R"([{"v":"1,2,3,4,5"}])");
  // The search covers the whole schema, so an index or trigger named after the table would be
  // found as well as the table itself.
  EXPECT_EQ(rows_of(*db, "SELECT count(*) AS n FROM sqlite_master WHERE name LIKE '%notifications%'"),
            R"([{"n":0}])");

  // The released list applies versions 6 to 12 once the fault is gone.
  Status fixed = migrate(*db, vimra_migrations());
  ASSERT_TRUE(fixed.ok()) << fixed.error();
  // The rollback leaves no record of version 6, so the next run takes it as not done and goes on
  // from there. No repair by hand is needed.
  EXPECT_EQ(rows_of(*db, "SELECT group_concat(version) AS v FROM _migrations"), R"([{"v":"1,2,3,4,5,6,7,8,9,10,11,12"}])");
}

TEST(MigrationRunner, AFailedFirstMigrationLeavesTheFileAsItWasWithoutTheBookkeepingTable) {
  auto list = vimra_migrations();
  list[0].sql += "INSERT INTO ingenstans VALUES (1);\r\n";
  // The second case matters because the file has content of its own: the failure must not take the
  // table `egen` or its row with it.
  const struct {
    const char* what;
    const char* before;  // the file's content before the run, as a script ("" = an empty file)
  } cases[] = {
      {"an empty file", ""},
      {"a file with a table of its own", "CREATE TABLE egen (a); INSERT INTO egen VALUES ('kvar');"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto file = dir / "vimra.db";
    {
      // Opening creates the file even when there is no script to run, so there is something to
      // compare with in the empty case too.
      auto db = Connection::open(file);
      ASSERT_TRUE(db.ok());
      if (*c.before) {
        ASSERT_TRUE(db->exec_script(c.before).ok());
      }
    }
    std::string before = file_bytes(file);

    auto db = Connection::open(file);
    ASSERT_TRUE(db.ok());
    Status s = migrate(*db, list);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "databasändring 1 gick inte att göra: databasens innehåll stämmer inte med ändringen");
    // The bookkeeping table must not outlive a failed first migration, or the file would no longer
    // be as it was before the run.
    EXPECT_EQ(rows_of(*db, "SELECT count(*) AS n FROM sqlite_master WHERE name = '_migrations'"), R"([{"n":0}])");
    EXPECT_EQ(file_bytes(file), before);
  }
}

TEST(MigrationRunner, AFailedLoadRemovesTheFileOnlyWhenTheLoadCreatedIt) {
  auto list = vimra_migrations();
  list[0].sql += "INSERT INTO ingenstans VALUES (1);\r\n";
  TempDir dir;
  auto file = dir / "vimra.db";
  // Joins the suffixes of the side files that exist, so a failed comparison names the ones left
  // behind. An empty text means that there are none.
  auto journals = [&] {
    std::string present;
    for (const char* suffix : {"-wal", "-shm", "-journal"})
      if (std::filesystem::exists(file.string() + suffix)) present += suffix;
    return present;
  };

  auto fresh = Pool::open(file, list, 2);
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(fresh.error(), "databasändring 1 gick inte att göra: databasens innehåll stämmer inte med ändringen");
  // The load created this file, so the load removes it again, along with its side files.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(journals(), "");

  // A file that was there before the load stays, as it was.
  { ASSERT_TRUE(Connection::open(file).ok()); }
  // The earlier failure removed the file and the bare open above has made it anew. This time it
  // exists before the load, which is what decides that it stays.
  std::string before = file_bytes(file);
  ASSERT_FALSE(Pool::open(file, list, 2).ok());
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(file_bytes(file), before);
  EXPECT_EQ(journals(), "");

  // And the released list then loads it.
  auto loaded = Pool::open(file, vimra_migrations(), 2);
  // The failed loads leave nothing that stands in the way of a later one with a good list.
  ASSERT_TRUE(loaded.ok()) << loaded.error();
}

TEST(MigrationRunner, TheKeptCountsStartFromTheTasksAlreadyThere) {
  TempDir dir;
  // Stops at version 9, before the count tables exist. The tasks are then already in place when
  // those tables are made, so the counts have to come from the migrations and not from later
  // inserts.
  Connection db = migrated(dir / "vimra.db", test::first_migrations(9));
  // Tasks in every state the counts tell apart, with and without dates.
  ASSERT_TRUE(db.exec_script(
                    "INSERT INTO projects (id, name, sort_index, created_at, updated_at) VALUES"
                    " ('p', 'P', 'a0', 'x', 'x'), ('q', 'Q', 'a1', 'x', 'x');"
                    "INSERT INTO tasks (id, project_id, when_type, when_date, deadline, completed_at, canceled_at,"
                    " deleted_at, sort_index, created_at, updated_at) VALUES"
                    " ('a', 'p', 'inbox', NULL, NULL, NULL, NULL, NULL, 'a0', 'x', 'x'),"
                    " ('b', 'p', 'scheduled', '2026-05-01', '2026-05-02', NULL, NULL, NULL, 'a0', 'x', 'x'),"
                    " ('c', NULL, 'scheduled', '2026-05-01', '2026-05-02', NULL, NULL, NULL, 'a0', 'x', 'x'),"
                    " ('d', 'p', 'anytime', NULL, NULL, 'x', NULL, NULL, 'a0', 'x', 'x'),"
                    " ('e', 'q', 'anytime', NULL, NULL, 'x', 'x', NULL, 'a0', 'x', 'x'),"
                    " ('f', 'q', 'someday', NULL, NULL, NULL, 'x', NULL, 'a0', 'x', 'x'),"
                    " ('g', 'q', 'someday', NULL, NULL, NULL, NULL, 'x', 'a0', 'x', 'x'),"
                    " ('h', NULL, 'anytime', NULL, '2026-05-03', 'x', NULL, 'x', 'a0', 'x', 'x');")
                  .ok());

  Status s = migrate(db, vimra_migrations());
  ASSERT_TRUE(s.ok()) << s.error();
  // The open tasks are grouped by kind and dates: `a` gives the inbox row, while `b` and `c` share
  // both dates and become one row of 2, although `c` has no project. The deleted `g` gives no row
  // for someday.
  EXPECT_EQ(rows_of(db, "SELECT list, when_type, when_date, deadline, tasks FROM view_task_counts"
                        " ORDER BY list, when_type, when_date, deadline"),
            R"([{"list":"logbook","when_type":null,"when_date":null,"deadline":null,"tasks":2},)"
            R"({"list":"open","when_type":"inbox","when_date":null,"deadline":null,"tasks":1},)"
            R"({"list":"open","when_type":"scheduled","when_date":"2026-05-01","deadline":"2026-05-02","tasks":2}])");
  // Project `p` has `a`, `b` and `d`, of which `d` is completed, hence 3 and 1. The tasks of `q`
  // are all canceled or deleted, and the project gets no row at all rather than a row of zeros.
  EXPECT_EQ(rows_of(db, "SELECT project_id, tasks, done FROM project_task_counts ORDER BY project_id"),
            R"([{"project_id":"p","tasks":3,"done":1}])");
}

TEST(MigrationRunner, AnOlderDatabaseGetsOnlyWhatItLacksAndItsRowsTheNewDefaults) {
  TempDir dir;
  Connection db = migrated(dir / "vimra.db", test::first_migrations(1));
  // One row each in tables that later versions extend. They are written with the columns of
  // version 1, so the columns added afterwards have to be filled by their defaults.
  ASSERT_TRUE(db.exec_script(
                    "INSERT INTO tasks (id, sort_index, created_at, updated_at) VALUES ('t', 'a0', 'x', 'x');"
                    "INSERT INTO comments (id, task_id, written_at, created_at, updated_at)"
                    " VALUES ('k', 't', 'x', 'x', 'x');"
                    "INSERT INTO attachments (id, attachable_type, attachable_id, filename, sort_index,"
                    " created_at, updated_at) VALUES ('b', 'task', 't', 'f.pdf', 'a0', 'x', 'x');")
                  .ok());
  // Includes the time of installation and the time the run took, which would change if version 1
  // were applied or recorded a second time.
  const std::string record_1 = "SELECT version, installed_on, hex(checksum) AS s, execution_time FROM _migrations"
                               " WHERE version = 1";
  std::string before = rows_of(db, record_1);

  Status s = migrate(db, vimra_migrations());
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(rows_of(db, "SELECT group_concat(version) AS v FROM _migrations"), R"([{"v":"1,2,3,4,5,6,7,8,9,10,11,12"}])");
  // The old record is unchanged to the last field, so the run checked version 1 and did not redo
  // it.
  EXPECT_EQ(rows_of(db, record_1), before);
  // The old comment has no Planner post and is not marked as dirty, so the upgrade by itself does
  // not flag it as changed.
  EXPECT_EQ(rows_of(db, "SELECT planner_post_id, planner_dirty FROM comments"),
            R"([{"planner_post_id":null,"planner_dirty":0}])");
  // An attachment from before the column existed counts as local.
  EXPECT_EQ(rows_of(db, "SELECT origin FROM attachments"), R"([{"origin":"local"}])");
}

}  // namespace
}  // namespace vimra::db
