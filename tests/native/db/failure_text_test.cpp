// Failures that come from the file or the disk reach the user with their
// cause in Swedish ahead of the engine's words, on real files: a full
// database, a file that may only be read, one locked by another writer and
// one that is not a database at all.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "db/connection.h"
#include "db/statement.h"
#include "support.h"

namespace vimra::db {
namespace {

// The failure text of an insert into the log on `c`.
std::string insert_failure(Connection& c) {
  auto r = c.execute("INSERT INTO app_log (at, level, area, message) VALUES ('x', 'info', 'app', $1)",
                     Json::array({std::string(64 * 1024, 'x')}));
  return r ? "ingen felrapport" : r.error();
}

TEST(FailureText, NamesTheCauseInSwedishBeforeTheEnginesWords) {
  struct Case {
    const char* name;
    std::function<std::string(const std::filesystem::path&)> fail;
    const char* text;
  };
  const Case cases[] = {
      {"full",
       [](const std::filesystem::path& file) {
         Connection c = test::migrated(file);
         auto pages = c.select("PRAGMA page_count", Json::array());
         EXPECT_TRUE(c.exec_script("PRAGMA max_page_count = " +
                                   std::to_string((*pages)[0]["page_count"].get<int64_t>())));
         return insert_failure(c);
       },
       "disken är full (database or disk is full)"},
      {"read-only",
       [](const std::filesystem::path& file) {
         { Connection c = test::migrated(file); }
         sqlite3* raw = nullptr;
         sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
         sqlite3_exec(raw, "DELETE FROM app_log", nullptr, nullptr, nullptr);
         std::string text = engine_message(raw);
         sqlite3_close(raw);
         return text;
       },
       "databasfilen är skrivskyddad (attempt to write a readonly database)"},
      {"locked",
       [](const std::filesystem::path& file) {
         Connection writer = test::migrated(file);
         auto other = Connection::open(file);
         EXPECT_TRUE(writer.exec_script("BEGIN IMMEDIATE"));
         sqlite3_busy_timeout(other->handle(), 0);
         std::string text = insert_failure(*other);
         (void)writer.exec_script("ROLLBACK");
         return text;
       },
       "databasen är låst av en annan skrivning (database is locked)"},
      {"not a database",
       [](const std::filesystem::path& file) {
         std::ofstream(file, std::ios::binary) << std::string(8192, 'V');
         auto c = Connection::open(file);
         if (!c) return c.error();
         auto r = c->select("SELECT name FROM sqlite_master", Json::array());
         return r ? std::string("ingen felrapport") : r.error();
       },
       "databasfilen är skadad (file is not a database)"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::string text = c.fail(dir / "vimra.db");
    EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ": " << text;
  }
}

TEST(FailureText, LeavesAStatementsOwnMistakeInTheEnginesWords) {
  test::TempDir dir;
  Connection c = test::migrated(dir / "vimra.db");
  auto r = c.select("SELECT saknas FROM app_log", Json::array());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no such column: saknas");
}

}  // namespace
}  // namespace vimra::db
