// The "sql" service as the page calls it, through the real shell on the
// headless backend, against a real file in a temporary XDG data folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>

#include "db/service.h"
#include "shell/headless/headless_backend.h"
#include "support.h"

namespace vimra::db {
namespace {

using shell::Json;

constexpr const char* kIdentifier = "se.exempel.dbtest";

class DatabaseService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_data_home_ = old;
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);

    shell::Builder b;
    b.service(database_service(vimra_migrations()));
    shell::Context ctx;
    ctx.config.product_name = "Testapp";
    ctx.config.identifier = kIdentifier;
    shell::WindowConfig main;
    main.label = "main";
    ctx.config.windows.push_back(main);
    auto owner = std::make_unique<shell::HeadlessBackend>();
    backend_ = owner.get();
    auto assembled = b.build(std::move(ctx), std::move(owner), {"test"}, {});
    ASSERT_TRUE(assembled.ok()) << assembled.error();
    app_ = std::move(assembled->app);
    ASSERT_TRUE(app_->start().ok());
  }

  void TearDown() override {
    app_.reset();  // the pools finish and close before the folder goes
    if (saved_data_home_) {
      setenv("XDG_DATA_HOME", saved_data_home_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }

  static std::string message(const std::string& cmd, const Json& args) {
    return shell::dump_json(Json{{"cmd", cmd}, {"args", args}});
  }

  // One call, answered: {"ok": …} or {"err": …}.
  Json call(const std::string& cmd, const Json& args = Json::object()) {
    auto reply = backend_->call("main", message(cmd, args), 20000);
    return reply ? Json::parse(*reply) : Json("(inget svar)");
  }

  // Calls sent one after the other without waiting, then all answers.
  std::vector<Json> call_all(const std::vector<std::pair<std::string, Json>>& calls) {
    auto replies = std::make_shared<std::vector<std::optional<std::string>>>(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      backend_->host()->on_page_message(*backend_->window("main"), message(calls[i].first, calls[i].second),
                                        [replies, i](std::string text) { (*replies)[i] = std::move(text); });
    }
    backend_->run_until(
        [&] {
          for (const auto& r : *replies)
            if (!r) return false;
          return true;
        },
        20000);
    std::vector<Json> out;
    for (const auto& r : *replies) out.push_back(r ? Json::parse(*r) : Json("(inget svar)"));
    return out;
  }

  Json load() { return call("sql:load", {{"db", "sqlite:vimra.db"}}); }
  Json select(const std::string& query, Json values = Json::array()) {
    return call("sql:select", {{"db", "sqlite:vimra.db"}, {"query", query}, {"values", std::move(values)}});
  }
  Json execute(const std::string& query, Json values = Json::array()) {
    return call("sql:execute", {{"db", "sqlite:vimra.db"}, {"query", query}, {"values", std::move(values)}});
  }

  std::filesystem::path app_dir() const { return dir_.path() / kIdentifier; }

  test::TempDir dir_;
  std::optional<std::string> saved_data_home_;
  shell::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<shell::App> app_;
};

Json ok(Json v) { return Json{{"ok", std::move(v)}}; }
Json error(std::string text) { return Json{{"err", std::move(text)}}; }

TEST_F(DatabaseService, TheFirstLoadCreatesTheFileInTheAppFolderAndLaterLoadsOnlyAnswer) {
  EXPECT_EQ(load(), ok("sqlite:vimra.db"));
  EXPECT_TRUE(std::filesystem::is_regular_file(app_dir() / "vimra.db"));
  EXPECT_EQ(select("SELECT count(*) AS n FROM _migrations WHERE success = 1"), ok(Json::parse(R"([{"n":6}])")));
  EXPECT_EQ(load(), ok("sqlite:vimra.db"));
}

TEST_F(DatabaseService, LoadsSentTogetherShareOneRunOfTheMigrations) {
  auto replies = call_all({{"sql:load", {{"db", "sqlite:vimra.db"}}},
                           {"sql:load", {{"db", "sqlite:vimra.db"}}},
                           {"sql:load", {{"db", "sqlite:vimra.db"}}}});
  for (const auto& r : replies) EXPECT_EQ(r, ok("sqlite:vimra.db"));
  EXPECT_EQ(select("SELECT count(*) AS n FROM _migrations"), ok(Json::parse(R"([{"n":6}])")));
}

TEST_F(DatabaseService, NoOtherNameOpensOrCreatesAnything) {
  for (const char* name : {"sqlite:annan.db", "sqlite:../vimra.db", "vimra.db", "sqlite:sqlite:vimra.db",
                           "sqlite:/tmp/vimra.db", "sqlite:vimra.db ", "SQLITE:vimra.db", ""}) {
    EXPECT_EQ(call("sql:load", {{"db", name}}),
              error(std::string("kan inte ladda databasen ") + name + ": bara sqlite:vimra.db är registrerad"))
        << name;
  }
  EXPECT_FALSE(std::filesystem::exists(app_dir()));
  EXPECT_EQ(call("sql:load"), error("ogiltigt anrop av sql:load: argumentet db saknas"));
  EXPECT_EQ(call("sql:load", {{"db", 5}}), error("ogiltigt anrop av sql:load: argumentet db ska vara en text"));
}

TEST_F(DatabaseService, ValuesAreBoundByTheirJsonTypeAndRowsKeepTheSelectListOrder) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  const struct {
    const char* query;
    const char* values;
    const char* rows;
  } cases[] = {
      {"SELECT typeof($1) AS t, $1 AS v", "[null]", R"([{"t":"null","v":null}])"},
      {"SELECT typeof($1) AS t, $1 AS v", R"(["åäö"])", R"([{"t":"text","v":"åäö"}])"},
      {"SELECT typeof($1) AS t, $1 AS v", "[7]", R"([{"t":"real","v":7.0}])"},
      {"SELECT typeof($1) AS t, $1 AS v", "[2.5]", R"([{"t":"real","v":2.5}])"},
      {"SELECT typeof($1) AS t, $1 AS v", "[true]", R"([{"t":"text","v":"true"}])"},
      {"SELECT typeof($1) AS t, $1 AS v", R"([[1,"a"]])", R"([{"t":"text","v":"[1,\"a\"]"}])"},
      {"SELECT typeof($1) AS t, $1 AS v", R"([{"b":1,"a":[]}])", R"([{"t":"text","v":"{\"b\":1,\"a\":[]}"}])"},
      {"SELECT $2 || $1 || $2 AS s", R"(["a","b"])", R"([{"s":"bab"}])"},
      {"SELECT 3 AS z, 1.5 AS a, 'x' AS m, NULL AS b", "[]", R"([{"z":3,"a":1.5,"m":"x","b":null}])"},
      {"SELECT value FROM json_each('[1,2,3]') WHERE value > $1", "[1]", R"([{"value":2},{"value":3}])"},
      {"SELECT 1 WHERE 0", "[]", "[]"},
      {"PRAGMA table_info(settings)", "[]",
       R"([{"cid":0,"name":"key","type":"TEXT","notnull":0,"dflt_value":null,"pk":1},)"
       R"({"cid":1,"name":"value","type":"TEXT","notnull":1,"dflt_value":null,"pk":0},)"
       R"({"cid":2,"name":"updated_at","type":"TEXT","notnull":1,"dflt_value":null,"pk":0}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::dump_json(select(c.query, Json::parse(c.values))), std::string(R"({"ok":)") + c.rows + "}")
        << c.query << " " << c.values;
  }
}

TEST_F(DatabaseService, ExecuteCountsWhatTheStatementChanged) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  const char* log = "INSERT INTO app_log (at, level, area, message) VALUES ($1, 'info', 'app', $2)";
  EXPECT_EQ(execute(log, {"2026-01-01T00:00:00Z", "första"}), ok({{"rowsAffected", 1}, {"lastInsertId", 1}}));
  EXPECT_EQ(execute(log, {"2026-01-01T00:00:00Z", "andra"}), ok({{"rowsAffected", 1}, {"lastInsertId", 2}}));
  // lastInsertId belongs to the connection that ran the statement, which may
  // be another one of the pool; only inserts say something about it.
  EXPECT_EQ(execute("UPDATE app_log SET area = $1", {"synk"})["ok"]["rowsAffected"], 2);
  EXPECT_EQ(execute("CREATE TEMP TABLE t (a)")["ok"]["rowsAffected"], 0);

  // A whole number sent for an INTEGER column is stored as an integer.
  ASSERT_EQ(execute("INSERT INTO attachments (id, attachable_type, attachable_id, filename, byte_size, sort_index,"
                    " created_at, updated_at) VALUES ($1, 'task', 't', 'f', $2, 'a0', $3, $3)",
                    {"b", 1234, "x"})["ok"]["rowsAffected"],
            1);
  EXPECT_EQ(select("SELECT typeof(byte_size) AS t, byte_size FROM attachments"),
            ok(Json::parse(R"([{"t":"integer","byte_size":1234}])")));
  EXPECT_EQ(execute("DELETE FROM app_log")["ok"]["rowsAffected"], 2);
}

TEST_F(DatabaseService, RefusedStatementsAnswerWithAClearText) {
  EXPECT_EQ(select("SELECT 1"), error("databasen sqlite:vimra.db är inte laddad"));
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  std::string outside = (dir_.path() / "annan.db").string();
  const struct {
    const char* cmd;
    Json args;
    std::string error;
  } cases[] = {
      {"sql:select", {{"db", "sqlite:vimra.db"}}, "ogiltigt anrop av sql:select: argumentet query saknas"},
      {"sql:execute", {{"db", "sqlite:vimra.db"}, {"query", "SELECT 1"}, {"values", "a"}},
       "ogiltigt anrop av sql:execute: argumentet values ska vara en lista"},
      {"sql:select", {{"db", "sqlite:annan.db"}, {"query", "SELECT 1"}}, "databasen sqlite:annan.db är inte laddad"},
      {"sql:select", {{"db", "sqlite:vimra.db"}, {"query", "SELECT $1, $3"}, {"values", {"a"}}},
       "databasfrågan misslyckades: värde saknas för parametern $3"},
      {"sql:select", {{"db", "sqlite:vimra.db"}, {"query", "SELECT $1"}, {"values", {"a", "b"}}},
       "databasfrågan misslyckades: frågan tar 1 värden men fick 2"},
      {"sql:select", {{"db", "sqlite:vimra.db"}, {"query", "SELECT ?"}, {"values", {"a"}}},
       "databasfrågan misslyckades: parametern ? är inte tillåten; skriv $1, $2, …"},
      {"sql:select", {{"db", "sqlite:vimra.db"}, {"query", "SELECT :namn"}, {"values", {"a"}}},
       "databasfrågan misslyckades: parametern :namn är inte tillåten; skriv $1, $2, …"},
      {"sql:execute", {{"db", "sqlite:vimra.db"}, {"query", "DELETE FROM settings; DROP TABLE settings"}},
       "databasfrågan misslyckades: frågan får bara innehålla en sats"},
      {"sql:select", {{"db", "sqlite:vimra.db"}, {"query", "SELECT * FROM saknas"}},
       "databasfrågan misslyckades: no such table: saknas"},
      {"sql:execute",
       {{"db", "sqlite:vimra.db"},
        {"query", "INSERT INTO tasks (id, project_id, sort_index, created_at, updated_at) VALUES ($1, $2, 'a0', 'x', 'x')"},
        {"values", {"t", "saknas"}}},
       "databasfrågan misslyckades: FOREIGN KEY constraint failed"},
      {"sql:execute", {{"db", "sqlite:vimra.db"}, {"query", "ATTACH DATABASE $1 AS annan"}, {"values", {outside}}},
       "databasfrågan misslyckades: too many attached databases - max 0"},
      {"sql:execute", {{"db", "sqlite:vimra.db"}, {"query", "VACUUM INTO $1"}, {"values", {outside}}},
       "databasfrågan misslyckades: too many attached databases - max 0"},
      // The values never reach the text.
      {"sql:execute",
       {{"db", "sqlite:vimra.db"},
        {"query", "INSERT INTO app_log (at, level, area, message) VALUES ('x', $1, 'app', 'm')"},
        {"values", {"hemlig-token-123"}}},
       "databasfrågan misslyckades: CHECK constraint failed: level IN ('info', 'warn', 'error')"},
      {"sql:drop", Json::object(), "kommandot sql:drop finns inte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.cmd, c.args), error(c.error)) << c.cmd << " " << c.args.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(DatabaseService, EveryPooledConnectionEnforcesForeignKeys) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // More statements at once than there are connections, so that every
  // connection takes some of them.
  std::vector<std::pair<std::string, Json>> calls;
  for (int i = 0; i < 8 * static_cast<int>(kPoolConnections); ++i) {
    calls.push_back({"sql:execute",
                     {{"db", "sqlite:vimra.db"},
                      {"query", "INSERT INTO checklist_items (id, task_id, sort_index, created_at, updated_at)"
                                " VALUES ($1, 'saknas', 'a0', 'x', 'x')"},
                      {"values", {std::to_string(i)}}}});
  }
  for (const auto& r : call_all(calls)) EXPECT_EQ(r, error("databasfrågan misslyckades: FOREIGN KEY constraint failed"));

  auto direct = Connection::open(app_dir() / "vimra.db");
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(test::rows_of(*direct, "PRAGMA foreign_keys"), R"([{"foreign_keys":1}])");
}

TEST_F(DatabaseService, AFailedLoadIsReportedTheAppGoesOnAndALaterLoadTriesAgain) {
  std::filesystem::create_directories(app_dir());
  auto file = app_dir() / "vimra.db";
  {
    Connection c = test::migrated(file);
    ASSERT_TRUE(c.exec_script("UPDATE _migrations SET checksum = zeroblob(48) WHERE version = 3").ok());
  }
  std::string before = test::file_bytes(file);

  EXPECT_EQ(load(), error("kan inte ladda databasen sqlite:vimra.db: migration 3 was previously applied but has"
                          " been modified"));
  EXPECT_EQ(test::file_bytes(file), before);
  EXPECT_EQ(select("SELECT 1"), error("databasen sqlite:vimra.db är inte laddad"));
  EXPECT_EQ(call("event:emit", {{"event", "farglage"}, {"payload", "dark"}}), ok(nullptr));

  {
    auto c = Connection::open(file);
    ASSERT_TRUE(c.ok());
    std::string sum = test::hex(checksum(vimra_migrations()[2].sql));
    ASSERT_TRUE(c->exec_script("UPDATE _migrations SET checksum = X'" + sum + "' WHERE version = 3").ok());
  }
  EXPECT_EQ(load(), ok("sqlite:vimra.db"));
}

TEST_F(DatabaseService, CloseEndsTheDatabaseUntilTheNextLoad) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  EXPECT_EQ(call("sql:close", {{"db", "sqlite:vimra.db"}}), ok(true));
  EXPECT_EQ(select("SELECT 1"), error("databasen sqlite:vimra.db är inte laddad"));
  EXPECT_EQ(call("sql:close", {{"db", "sqlite:vimra.db"}}), error("databasen sqlite:vimra.db är inte laddad"));
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  EXPECT_EQ(call("sql:close"), ok(true));
  EXPECT_EQ(select("SELECT 1"), error("databasen sqlite:vimra.db är inte laddad"));
}

TEST(DatabaseFileName, TheLeadingSchemeIsRemovedAsOftenAsItIsThere) {
  EXPECT_EQ(database_file_name("sqlite:vimra.db"), "vimra.db");
  EXPECT_EQ(database_file_name("sqlite:sqlite:vimra.db"), "vimra.db");
  EXPECT_EQ(database_file_name("vimra.db"), "vimra.db");
}

}  // namespace
}  // namespace vimra::db
