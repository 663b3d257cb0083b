// The guard of the page's statements on a real file: the time limit ends a
// statement that runs too long and leaves the connection usable, while the
// migration runner and the service's own scripts run without a limit.
#include <gtest/gtest.h>

#include <future>

#include "db/pool.h"
#include "support.h"

namespace vimra::db {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c";
// A few hundred thousand rows: far longer than a millisecond, and it ends.
constexpr const char* kLong =
    "CREATE TABLE lang AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000)"
    " SELECT x FROM c";

TEST(TimeLimit, IsToldInSwedishSeconds) {
  const std::pair<std::chrono::milliseconds, const char*> cases[] = {
      {30s, "den tog mer än 30 sekunder"},   {1s, "den tog mer än 1 sekund"},
      {1500ms, "den tog mer än 1,5 sekunder"}, {200ms, "den tog mer än 0,2 sekunder"},
      {1ms, "den tog mer än 0,001 sekunder"}, {2250ms, "den tog mer än 2,25 sekunder"},
  };
  for (const auto& [limit, text] : cases) EXPECT_EQ(time_limit_text(limit), text) << limit.count();
}

TEST(TimeLimit, EndsAPageStatementAndTheConnectionGoesOn) {
  test::TempDir dir;
  Connection c = test::migrated(dir / "vimra.db");
  c.set_time_limit(100ms);

  auto endless = c.select_text(kEndless, Json::array());
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error(), "den tog mer än 0,1 sekunder");
  EXPECT_TRUE(c.timed_out());
  auto written = c.execute("INSERT INTO app_log (at, level, area, message) WITH RECURSIVE c(x) AS"
                           " (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT 'x', 'info', 'app', x FROM c",
                           Json::array());
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "den tog mer än 0,1 sekunder");

  // The next statement runs, within its own limit, and nothing of the ended one stayed.
  EXPECT_EQ(test::rows_of(c, "SELECT count(*) AS n FROM app_log"), R"([{"n":0}])");
  EXPECT_FALSE(c.timed_out());
  auto refused = c.execute("BEGIN", Json::array());
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(c.timed_out());
  EXPECT_TRUE(sqlite3_get_autocommit(c.handle()));
}

// A text execute ran before runs again from its kept statement: after a
// failure of its own (a broken constraint, values it cannot take) it runs
// with the next values as if new, and after the schema changed it sees the
// new schema and its triggers; values bound before are never carried over.
TEST(KeptStatements, RunAgainAsNewAfterAFailureAndAChangedSchema) {
  test::TempDir dir;
  Connection c = test::migrated(dir / "vimra.db");
  const std::string insert = "INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, 'nu')";
  ASSERT_TRUE(c.execute(insert, Json::array({"a", "1"})).ok());
  auto twice = c.execute(insert, Json::array({"a", "2"}));
  ASSERT_FALSE(twice.ok());
  EXPECT_NE(twice.error().find("UNIQUE"), std::string::npos) << twice.error();
  auto short_of_values = c.execute(insert, Json::array({"b"}));
  ASSERT_FALSE(short_of_values.ok());
  EXPECT_EQ(short_of_values.error(), "värde saknas för parametern $2");
  auto next = c.execute(insert, Json::array({"b", "3"}));
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next->rows_affected, 1);

  ASSERT_TRUE(c.exec_script("CREATE TABLE seen (key TEXT);"
                            "CREATE TRIGGER seen_settings AFTER INSERT ON settings"
                            " BEGIN INSERT INTO seen (key) VALUES (NEW.key); END;")
                  .ok());
  ASSERT_TRUE(c.execute(insert, Json::array({"c", "4"})).ok());
  EXPECT_EQ(test::rows_of(c, "SELECT key, value FROM settings WHERE key IN ('a', 'b', 'c') ORDER BY key"),
            R"([{"key":"a","value":"1"},{"key":"b","value":"3"},{"key":"c","value":"4"}])");
  EXPECT_EQ(test::rows_of(c, "SELECT key FROM seen"), R"([{"key":"c"}])");
}

TEST(TimeLimit, HoldsNeitherTheMigrationsNorTheServicesOwnScripts) {
  test::TempDir dir;
  auto list = vimra_migrations();
  list.push_back({static_cast<int64_t>(list.size() + 1), "lang", kLong});
  auto pool = Pool::open(dir / "vimra.db", list, 1, 1ms);
  ASSERT_TRUE(pool.ok()) << pool.error();

  std::promise<std::string> answer;
  (*pool)->submit("main", Pool::Access::Write, [&](Connection& c) {
    Status script = c.exec_script("CREATE TABLE lang2 AS SELECT x FROM lang ORDER BY random()");
    auto limited = c.select_text(kEndless, Json::array());
    answer.set_value((script.ok() ? "skript klart, " : "skript: " + script.error() + ", ") +
                     (limited.ok() ? "ingen gräns" : limited.error()));
  });
  EXPECT_EQ(answer.get_future().get(), "skript klart, den tog mer än 0,001 sekunder");
}

}  // namespace
}  // namespace vimra::db
