// The "sql" service as the page calls it, through the real shell on the
// headless backend, against a real file in a temporary XDG data folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "db/service.h"
#include "shell/headless/headless_backend.h"
#include "support.h"

namespace vimra::db {
namespace {

using shell::Json;

// Name of the folder the database ends up in below the data folder. SetUp() puts it in the app's
// config and app_dir() appends it to the temporary folder, so both have to use this one value for
// the tests to look at the file the service really opened.
constexpr const char* kIdentifier = "se.exempel.dbtest";

// Gives each test an app of its own: gtest builds a new fixture object per test, and with it come
// a new temporary folder, a new shell and a new service. SetUp() starts the app but sends no load,
// so a test normally begins with load(). The helpers below build on each other: load(), select(),
// execute() and batch() shape the arguments, call() sends them as a page message from the main
// window and parses the answer.
class DatabaseService : public ::testing::Test {
 protected:
  // The three settings are only stored here and reach the service in SetUp(). gtest creates
  // fixtures without arguments, so a test that needs other settings uses a derived fixture whose
  // own constructor passes them on.
  explicit DatabaseService(std::chrono::milliseconds time_limit = kStatementTimeLimit, OpenAt open_at = OpenAt::FirstLoad,
                           QuickReadLimits quick_reads = {})
      : time_limit_(time_limit), open_at_(open_at), quick_reads_(quick_reads) {}

  void SetUp() override {
    // Copied into a string at once, because the pointer from getenv may no longer hold the old
    // value after the setenv below. The optional stays empty when the variable was not set, which
    // TearDown() must tell apart from an empty value.
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_data_home_ = old;
    // Has to come before the app is built and started: the service finds its folder through this
    // variable, and with the old value the tests would work in the data folder of whoever runs
    // them.
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);

    shell::Builder b;
    b.service(database_service(vimra_migrations(), time_limit_, open_at_, quick_reads_));
    shell::Context ctx;
    ctx.config.product_name = "Testapp";
    ctx.config.identifier = kIdentifier;
    // Two windows, because statements are ordered per window: the tests need a second sender to
    // show that one window does not wait for the other. The labels are the names later given to
    // backend_->window().
    for (const char* label : {"main", "quickentry"}) {
      shell::WindowConfig w;
      w.label = label;
      ctx.config.windows.push_back(w);
    }
    auto owner = std::make_unique<shell::HeadlessBackend>();
    // The plain pointer is taken before the backend is handed to build(), since owner is empty
    // after the move. The fixture does not own the backend through it, so it must not be used once
    // the app has been reset.
    backend_ = owner.get();
    auto assembled = b.build(std::move(ctx), std::move(owner), {"test"}, {});
    // A fatal failure here makes gtest skip the test body but still run TearDown(). That is fine
    // with a null app_, as resetting an empty unique_ptr does nothing and the environment is still
    // put back.
    ASSERT_TRUE(assembled.ok()) << assembled.error();
    app_ = std::move(assembled->app);
    ASSERT_TRUE(app_->start().ok());
  }

  void TearDown() override {
    app_.reset();  // the pools finish and close before the folder goes
    // The environment belongs to the whole process, so it is put back for tests that run later. A
    // variable that was missing before is removed again instead of being left set to an empty
    // text.
    if (saved_data_home_) {
      setenv("XDG_DATA_HOME", saved_data_home_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }

  // The text form of a page message, shared by the waiting and the non-waiting senders so that
  // both go through the same parsing in the shell.
  static std::string message(const std::string& cmd, const Json& args) {
    return shell::dump_json(Json{{"cmd", cmd}, {"args", args}});
  }

  // One call, answered: {"ok": …} or {"err": …}.
  Json call(const std::string& cmd, const Json& args = Json::object()) {
    // A missing answer turns into a plain JSON text. It equals neither an ok nor an err object, so
    // a call that ran out of time shows up as a failed comparison that says so, and the empty
    // optional is never read.
    auto reply = backend_->call("main", message(cmd, args), 20000);
    return reply ? Json::parse(*reply) : Json("(inget svar)");
  }

  // One call for send_all(), with its window, since the order of answers depends on which window
  // sent what.
  struct Sent {
    std::string window;
    std::string cmd;
    Json args;
  };
  // Replies and order are kept apart so that a test can check what was answered and when. With
  // three calls, an order of {2, 0, 1} means that the third call was answered first, then the
  // first, then the second.
  struct Answered {
    std::vector<Json> replies;  // in the order the calls were sent
    std::vector<size_t> order;  // the calls' indexes in the order their answers came
  };

  // Calls sent one after the other without waiting, then all answers.
  Answered send_all(const std::vector<Sent>& calls) {
    // Shared with the callbacks, which hold their own references: an answer that arrives after the
    // wait below gave up still writes to living memory. The vector gets its full size up front so
    // that each answer has its slot whatever order they come in.
    auto replies = std::make_shared<std::vector<std::optional<std::string>>>(calls.size());
    auto order = std::make_shared<std::vector<size_t>>();
    for (size_t i = 0; i < calls.size(); ++i) {
      // Hands the message straight to the host and goes on with the next one, where
      // backend_->call() would wait. The callback may run during this call or later while the loop
      // runs; i is captured by value, so it names the right slot in both cases.
      backend_->host()->on_page_message(*backend_->window(calls[i].window), shell::app_page_frame(),
                                        message(calls[i].cmd, calls[i].args),
                                        [replies, order, i](std::string text) {
                                          (*replies)[i] = std::move(text);
                                          order->push_back(i);
                                        });
    }
    // The callbacks run as the loop runs, so the loop is driven until as many answers have come as
    // calls were sent. If the limit passes first, the missing slots stay empty and become the
    // no-answer text below.
    backend_->run_until([&] { return order->size() == calls.size(); }, 20000);
    Answered out;
    for (const auto& r : *replies) out.replies.push_back(r ? Json::parse(*r) : Json("(inget svar)"));
    out.order = *order;
    return out;
  }
  // For tests that only care about the answers: every call comes from the main window, so the
  // order kept within one window applies to the whole list.
  std::vector<Json> call_all(const std::vector<std::pair<std::string, Json>>& calls) {
    std::vector<Sent> sent;
    for (const auto& [cmd, args] : calls) sent.push_back({"main", cmd, args});
    return send_all(sent).replies;
  }

  // The reply text exactly as the page receives it.
  std::string reply_text(const std::string& cmd, const Json& args, const std::string& window = "main") {
    // Left unparsed on purpose. Parsing and writing the text again could hide differences in
    // number format, escapes or repeated keys, and those are what the tests of row text compare.
    return backend_->call(window, message(cmd, args), 20000).value_or("(inget svar)");
  }

  // Most tests start with this, since a statement sent before a load is answered with an error
  // that the database is not loaded.
  Json load() { return call("sql:load", {{"db", "sqlite:vimra.db"}}); }
  static Json statement_args(const std::string& query, Json values = Json::array()) {
    return {{"db", "sqlite:vimra.db"}, {"query", query}, {"values", std::move(values)}};
  }
  Json select(const std::string& query, Json values = Json::array()) {
    return call("sql:select", statement_args(query, std::move(values)));
  }
  Json execute(const std::string& query, Json values = Json::array()) {
    return call("sql:execute", statement_args(query, std::move(values)));
  }
  // A batch of statements given as {query} or {query, values}.
  Json batch(Json statements) {
    return call("sql:batch", {{"db", "sqlite:vimra.db"}, {"statements", std::move(statements)}});
  }

  // A connection of its own to the loaded file, that waits for no lock: a
  // lock the service left behind shows as "database is locked" at once.
  Connection outside() {
    // Opens the file directly and not through the service, so what it reads is what was committed
    // to the file and its writes compete with the service's connections for the lock.
    auto c = Connection::open(app_dir() / "vimra.db");
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
    // gtest's ASSERT macros only work in functions that return void, and without a connection
    // there is nothing to return, so the process is stopped after the failure has been reported.
    if (!c.ok()) std::abort();
    EXPECT_TRUE(c->exec_script("PRAGMA busy_timeout = 0").ok());
    return std::move(*c);
  }

  // Only builds the path. The folder is created by the service's load or by a test itself, which
  // lets a test check that a refused load did not even create the folder.
  std::filesystem::path app_dir() const { return dir_.path() / kIdentifier; }

  const std::chrono::milliseconds time_limit_;
  const OpenAt open_at_;
  const QuickReadLimits quick_reads_;
  // Declared before app_, and members are destroyed in reverse order, so the folder outlives the
  // app even if TearDown() had not already reset it.
  test::TempDir dir_;
  std::optional<std::string> saved_data_home_;
  shell::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<shell::App> app_;
};

// These two build the whole reply envelope, so that a comparison covers all of it: an unexpected
// extra field fails a test as much as a wrong value does.
Json ok(Json v) { return Json{{"ok", std::move(v)}}; }
Json error(std::string text) { return Json{{"err", std::move(text)}}; }

TEST_F(DatabaseService, TheFirstLoadCreatesTheFileInTheAppFolderAndLaterLoadsOnlyAnswer) {
  EXPECT_EQ(load(), ok("sqlite:vimra.db"));
  EXPECT_TRUE(std::filesystem::is_regular_file(app_dir() / "vimra.db"));
  // The table holds one row for each migration that has run, so this number, and the same one in
  // the tests below, has to follow the list in vimra_migrations().
  EXPECT_EQ(select("SELECT count(*) AS n FROM _migrations WHERE success = 1"), ok(Json::parse(R"([{"n":11}])")));
  EXPECT_EQ(load(), ok("sqlite:vimra.db"));
}

// The program's service opens the database as it starts, before a page asks.
class OpenedAtStart : public DatabaseService {
 protected:
  // Differs from the base only in when the database is opened. The test using it sends statements
  // first and a load only afterwards.
  OpenedAtStart() : DatabaseService(kStatementTimeLimit, OpenAt::ServiceStart) {}
};

TEST_F(OpenedAtStart, TheDatabaseIsOpenWithoutALoadAndALoadOnlyAnswers) {
  // The open runs on the task pool: a statement finds it loaded once it is done.
  Json first;
  // Until the open is done the select is answered with an error, so it is tried again up to 500
  // times with 10 ms in between, at least 5 seconds in all. If the database never opens, first
  // keeps the last error and the comparison below prints it.
  for (int i = 0; i < 500; ++i) {
    first = select("SELECT count(*) AS n FROM _migrations WHERE success = 1");
    if (first.contains("ok")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(first, ok(Json::parse(R"([{"n":11}])")));
  EXPECT_EQ(load(), ok("sqlite:vimra.db"));
  // Counted without the success filter this time: the late load added no row of any kind, neither
  // a second run nor a failed one.
  EXPECT_EQ(select("SELECT count(*) AS n FROM _migrations"), ok(Json::parse(R"([{"n":11}])")));
}

// All three loads are sent before any answer is awaited. Each must be answered, while the table
// still holds 11 rows afterwards; a run per load would either fail on tables that exist or leave
// more rows.
TEST_F(DatabaseService, LoadsSentTogetherShareOneRunOfTheMigrations) {
  auto replies = call_all({{"sql:load", {{"db", "sqlite:vimra.db"}}},
                           {"sql:load", {{"db", "sqlite:vimra.db"}}},
                           {"sql:load", {{"db", "sqlite:vimra.db"}}}});
  for (const auto& r : replies) EXPECT_EQ(r, ok("sqlite:vimra.db"));
  EXPECT_EQ(select("SELECT count(*) AS n FROM _migrations"), ok(Json::parse(R"([{"n":11}])")));
}

// The name must match exactly. The list tries near misses: another file, a path, a missing or
// doubled scheme, a trailing space, other letter case and the empty name. The refused name is
// repeated unchanged in the error, so a stray space can be seen there.
TEST_F(DatabaseService, NoOtherNameOpensOrCreatesAnything) {
  for (const char* name : {"sqlite:annan.db", "sqlite:../vimra.db", "vimra.db", "sqlite:sqlite:vimra.db",
                           "sqlite:/tmp/vimra.db", "sqlite:vimra.db ", "SQLITE:vimra.db", ""}) {
    EXPECT_EQ(call("sql:load", {{"db", name}}),
              error(std::string("kan inte ladda databasen ") + name + ": bara sqlite:vimra.db är registrerad"))
        << name;
  }
  // Checked before anything has loaded successfully: a refused name must leave no trace, not even
  // the app's folder.
  EXPECT_FALSE(std::filesystem::exists(app_dir()));
  EXPECT_EQ(call("sql:load"), error("ogiltigt anrop av sql:load: argumentet db saknas"));
  EXPECT_EQ(call("sql:load", {{"db", 5}}), error("ogiltigt anrop av sql:load: argumentet db ska vara en text"));
}

TEST_F(DatabaseService, ValuesAreBoundByTheirJsonTypeAndRowsKeepTheSelectListOrder) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // The table fixes how values cross over. A number is bound as a real even when it is whole, so 7
  // comes back as 7.0; true, lists and objects are bound as their JSON text. Parameters go by
  // number and may repeat: $2 || $1 || $2 with ["a","b"] gives "bab". The column order z, a, m, b
  // is deliberately not alphabetical.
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
    // Compared as text and not as JSON values, so that the order of the keys and the difference
    // between 7 and 7.0 count.
    EXPECT_EQ(shell::dump_json(select(c.query, Json::parse(c.values))), std::string(R"({"ok":)") + c.rows + "}")
        << c.query << " " << c.values;
  }
}

// The steps build on each other: two inserts give ids 1 and 2, the update then touches both rows,
// and the delete at the end removes the same two. A row added or removed in between changes the
// later counts.
TEST_F(DatabaseService, ExecuteCountsWhatTheStatementChanged) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  const char* log = "INSERT INTO app_log (at, level, area, message) VALUES ($1, 'info', 'app', $2)";
  EXPECT_EQ(execute(log, {"2026-01-01T00:00:00Z", "första"}), ok({{"rowsAffected", 1}, {"lastInsertId", 1}}));
  EXPECT_EQ(execute(log, {"2026-01-01T00:00:00Z", "andra"}), ok({{"rowsAffected", 1}, {"lastInsertId", 2}}));
  // lastInsertId belongs to the connection that ran the statement, which may
  // be another one of the pool; only inserts say something about it.
  EXPECT_EQ(execute("UPDATE app_log SET area = $1", {"synk"})["ok"]["rowsAffected"], 2);
  // SQLite's change counter keeps its old value through statements that are not an INSERT, UPDATE
  // or DELETE. The 2 from the update before must therefore not come back as the answer for a
  // CREATE.
  EXPECT_EQ(execute("CREATE TEMP TABLE t (a)")["ok"]["rowsAffected"], 0);

  // A whole number sent for an INTEGER column is stored as an integer.
  ASSERT_EQ(execute("INSERT INTO attachments (id, attachable_type, attachable_id, filename, byte_size, sort_index,"
                    " created_at, updated_at) VALUES ($1, 'task', 't', 'f', $2, 'a0', $3, $3)",
                    {"b", 1234, "x"})["ok"]["rowsAffected"],
            1);
  // The 1234 is bound as a real, as the test above shows, and it is the column's INTEGER affinity
  // that turns it into an integer when it is stored. A column without such a type would keep
  // 1234.0.
  EXPECT_EQ(select("SELECT typeof(byte_size) AS t, byte_size FROM attachments"),
            ok(Json::parse(R"([{"t":"integer","byte_size":1234}])")));
  // The rows the statement named, not the change counter its trigger wrote.
  EXPECT_EQ(execute("UPDATE attachments SET filename = 'g'")["ok"]["rowsAffected"], 1);
  EXPECT_EQ(execute("DELETE FROM app_log")["ok"]["rowsAffected"], 2);
}

TEST_F(DatabaseService, RefusedStatementsAnswerWithAClearText) {
  // Sent before the load on purpose: the statement itself is fine, so the error can only come from
  // the database not being loaded.
  EXPECT_EQ(select("SELECT 1"), error("databasen sqlite:vimra.db är inte laddad"));
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // The file that both ATTACH and VACUUM INTO would create if they got through. In this test the
  // name hides the fixture's outside() function.
  std::string outside = (dir_.path() / "annan.db").string();
  // The cases go from the outside in: arguments that are missing or of the wrong type, a database
  // that is not loaded, parameters that do not fit the values, and errors from SQLite itself,
  // which keep SQLite's own words behind the service's prefix. VACUUM INTO gives the attach error
  // because SQLite attaches the target file internally.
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
  // An error text alone would not show that nothing happened, so the disk is checked too: neither
  // statement may have left a file.
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(DatabaseService, EveryPooledConnectionEnforcesForeignKeys) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // More statements at once than there are connections, so that every
  // connection takes some of them.
  std::vector<std::pair<std::string, Json>> calls;
  // Foreign key enforcement is a setting of each SQLite connection and not of the file. The task
  // 'saknas' does not exist, so every insert must fail; a connection where the setting was
  // forgotten would answer ok for its share.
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
  // The file is prepared before the service has loaded anything, so the folder that a load would
  // otherwise create has to be made here.
  std::filesystem::create_directories(app_dir());
  auto file = app_dir() / "vimra.db";
  {
    // The inner scope closes this connection before the file's bytes are read and before the
    // service opens it, so the comparison below is not disturbed by a connection of the test's
    // own.
    Connection c = test::migrated(file);
    // The stored checksum of migration 3 no longer matches the one computed from its SQL, which is
    // what the load takes as a sign that an applied migration was changed.
    ASSERT_TRUE(c.exec_script("UPDATE _migrations SET checksum = zeroblob(48) WHERE version = 3").ok());
  }
  // Kept to show that a refused load is read-only in effect: the file must be the same byte for
  // byte afterwards, with no migration run and no row repaired.
  std::string before = test::file_bytes(file);

  EXPECT_EQ(load(), error("kan inte ladda databasen sqlite:vimra.db: migration 3 was previously applied but has"
                          " been modified"));
  EXPECT_EQ(test::file_bytes(file), before);
  EXPECT_EQ(select("SELECT 1"), error("databasen sqlite:vimra.db är inte laddad"));
  // A command of another service, to show that the failure stays with the database and the app
  // still answers.
  EXPECT_EQ(call("event:emit", {{"event", "farglage"}, {"payload", "dark"}}), ok(nullptr));

  {
    auto c = Connection::open(file);
    ASSERT_TRUE(c.ok());
    // Migration 3 sits at index 2 because versions count from 1. Its real checksum is computed
    // again and written back as an SQL blob literal, X'…', which undoes the change above.
    std::string sum = test::hex(checksum(vimra_migrations()[2].sql));
    ASSERT_TRUE(c->exec_script("UPDATE _migrations SET checksum = X'" + sum + "' WHERE version = 3").ok());
  }
  // The same running service loads now, so the earlier failure is not remembered and no restart is
  // needed.
  EXPECT_EQ(load(), ok("sqlite:vimra.db"));
}

TEST_F(DatabaseService, CloseEndsTheDatabaseUntilTheNextLoad) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  EXPECT_EQ(call("sql:close", {{"db", "sqlite:vimra.db"}}), ok(true));
  EXPECT_EQ(select("SELECT 1"), error("databasen sqlite:vimra.db är inte laddad"));
  // A second close is an error and not a silent success: the database is treated like one that was
  // never loaded.
  EXPECT_EQ(call("sql:close", {{"db", "sqlite:vimra.db"}}), error("databasen sqlite:vimra.db är inte laddad"));
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // Without a db argument the close is accepted too, unlike sql:load, which demands one; the
  // select after it shows that the database was ended.
  EXPECT_EQ(call("sql:close"), ok(true));
  EXPECT_EQ(select("SELECT 1"), error("databasen sqlite:vimra.db är inte laddad"));
}

// ---------------------------------------------------------------------------
// Batches

constexpr const char* kLogInsert = "INSERT INTO app_log (at, level, area, message) VALUES ('x', 'info', 'app', $1)";

TEST_F(DatabaseService, ABatchAnswersOneResultPerStatementInOrder) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // The update reports 2 rows and the delete 0, as no message is 'ingen'. Both still carry
  // lastInsertId 2: the whole batch runs on one connection, which remembers the last insert. This
  // is why the value can be compared exactly here, but not for separate statements.
  EXPECT_EQ(batch(Json::array({Json{{"query", kLogInsert}, {"values", {"a"}}},
                               Json{{"query", kLogInsert}, {"values", {"b"}}},
                               Json{{"query", "UPDATE app_log SET area = 'synk'"}},
                               Json{{"query", "DELETE FROM app_log WHERE message = $1"}, {"values", {"ingen"}}}})),
            ok(Json::parse(R"([{"rowsAffected":1,"lastInsertId":1},{"rowsAffected":1,"lastInsertId":2},)"
                           R"({"rowsAffected":2,"lastInsertId":2},{"rowsAffected":0,"lastInsertId":2}])")));
  EXPECT_EQ(select("SELECT seq, area, message FROM app_log ORDER BY seq"),
            ok(Json::parse(R"([{"seq":1,"area":"synk","message":"a"},{"seq":2,"area":"synk","message":"b"}])")));
}

TEST_F(DatabaseService, ABatchWhoseThirdStatementFailsLeavesNothingInTheFile) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  const char* task = "INSERT INTO tasks (id, sort_index, created_at, updated_at) VALUES ($1, 'a0', 'x', 'x')";
  const char* item = "INSERT INTO checklist_items (id, task_id, sort_index, created_at, updated_at)"
                     " VALUES ($1, $2, 'a0', 'x', 'x')";
  // The third statement breaks a foreign key after two that succeed, and a fourth that would have
  // succeeded follows. An empty file afterwards therefore shows both that the first two were
  // rolled back and that the fourth left nothing.
  Json statements = Json::array({Json{{"query", task}, {"values", {"t1"}}},
                                 Json{{"query", item}, {"values", {"c1", "t1"}}},
                                 Json{{"query", item}, {"values", {"c2", "saknas"}}},
                                 Json{{"query", task}, {"values", {"t2"}}}});
  // Statements are numbered from 0 in the error, so the third one is reported as number 2.
  EXPECT_EQ(batch(statements), error("databasfrågan misslyckades i sats 2: FOREIGN KEY constraint failed"));

  // Read from the file itself, beside the service: nothing of the batch is
  // there, and no connection of the service still holds the write lock.
  Connection file = outside();
  EXPECT_EQ(test::rows_of(file, "SELECT (SELECT count(*) FROM tasks) AS tasks,"
                                " (SELECT count(*) FROM checklist_items) AS items"),
            R"([{"tasks":0,"items":0}])");
  EXPECT_TRUE(file.exec_script("INSERT INTO app_log (at, level, area, message) VALUES ('x', 'info', 'app', 'm')").ok());

  // A failure in the first statement too, and then the service goes on.
  EXPECT_EQ(batch(Json::array({Json{{"query", "INSERT INTO saknas VALUES (1)"}}})),
            error("databasfrågan misslyckades i sats 0: no such table: saknas"));
  // With the failing statement removed the same batch goes through, ids and all, and gives one
  // result for each of the three left: t1, c1 and t2.
  statements.erase(2);
  EXPECT_EQ(batch(statements)["ok"].size(), 3u);
  // Read over the connection opened before the batch, so the rows were really committed. The inner
  // select sorts the ids first, which gives group_concat a fixed order to join them in.
  EXPECT_EQ(test::rows_of(file, "SELECT group_concat(id) AS ids FROM (SELECT id FROM tasks ORDER BY id)"),
            R"([{"ids":"t1,t2"}])");
}

TEST_F(DatabaseService, BatchArgumentsAreCheckedBeforeAnyStatementRuns) {
  EXPECT_EQ(batch(Json::array({Json{{"query", "SELECT 1"}}})), error("databasen sqlite:vimra.db är inte laddad"));
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // Put first in most of the batches below, with the faulty statement after it at index 1. If a
  // batch wrote its good part before refusing the rest, this row would show up in the count at the
  // end.
  const Json good = {{"query", kLogInsert}, {"values", {"borde inte skrivas"}}};
  const struct {
    Json args;
    std::string error;
  } cases[] = {
      {{{"db", "sqlite:vimra.db"}}, "ogiltigt anrop av sql:batch: argumentet statements saknas"},
      {{{"db", "sqlite:vimra.db"}, {"statements", "SELECT 1"}},
       "ogiltigt anrop av sql:batch: argumentet statements ska vara en lista"},
      {{{"statements", Json::array()}}, "ogiltigt anrop av sql:batch: argumentet db saknas"},
      {{{"db", "sqlite:vimra.db"}, {"statements", {good, "SELECT 1"}}},
       "ogiltigt anrop av sql:batch: argumentet statements[1] ska vara ett objekt"},
      {{{"db", "sqlite:vimra.db"}, {"statements", {good, {{"values", Json::array()}}}}},
       "ogiltigt anrop av sql:batch: argumentet statements[1].query saknas"},
      {{{"db", "sqlite:vimra.db"}, {"statements", {good, {{"query", 1}}}}},
       "ogiltigt anrop av sql:batch: argumentet statements[1].query ska vara en text"},
      {{{"db", "sqlite:vimra.db"}, {"statements", {good, {{"query", "SELECT 1"}, {"values", "a"}}}}},
       "ogiltigt anrop av sql:batch: argumentet statements[1].values ska vara en lista"},
      {{{"db", "sqlite:vimra.db"}, {"statements", {good, {{"query", "SELECT $1"}}}}},
       "databasfrågan misslyckades i sats 1: värde saknas för parametern $1"},
      {{{"db", "sqlite:vimra.db"}, {"statements", {good, {{"query", "SELECT 1; SELECT 2"}}}}},
       "databasfrågan misslyckades i sats 1: frågan får bara innehålla en sats"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("sql:batch", c.args), error(c.error)) << c.args.dump();
  // One count covers every case above at once: whether a batch failed on the form of its arguments
  // or on a statement, the good insert in front must not have stayed.
  EXPECT_EQ(select("SELECT count(*) AS n FROM app_log"), ok(Json::parse(R"([{"n":0}])")));
}

TEST_F(DatabaseService, AnEmptyBatchAnswersWithoutTouchingTheDatabase) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // Another connection holds the write lock: a batch that began a
  // transaction would fail with "database is locked".
  Connection other = outside();
  // BEGIN IMMEDIATE takes the write lock right away, where a plain BEGIN would wait for the first
  // write and leave the service nothing to run into.
  ASSERT_TRUE(other.exec_script("BEGIN IMMEDIATE").ok());
  EXPECT_EQ(batch(Json::array()), ok(Json::array()));
  ASSERT_TRUE(other.exec_script("ROLLBACK").ok());
}

// ---------------------------------------------------------------------------
// What the page may not do

TEST_F(DatabaseService, ThePageCannotControlTransactionsOrChangePragmas) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  const std::string transactions =
      "databasfrågan misslyckades: transaktioner styrs av databastjänsten (BEGIN, COMMIT, ROLLBACK, SAVEPOINT och "
      "RELEASE är inte tillåtna)";
  const std::string pragma = "databasfrågan misslyckades: PRAGMA får bara läsas";
  const struct {
    const char* cmd;
    const char* query;
    std::string error;
  } refused[] = {
      {"sql:execute", "BEGIN", transactions},
      {"sql:select", "begin immediate transaction", transactions},
      {"sql:execute", "BEGIN EXCLUSIVE", transactions},
      {"sql:execute", "/* först */ COMMIT", transactions},
      {"sql:execute", "END", transactions},
      {"sql:execute", "ROLLBACK", transactions},
      {"sql:execute", "SAVEPOINT a", transactions},
      {"sql:execute", "RELEASE a", transactions},
      {"sql:execute", "ROLLBACK TO a", transactions},
      {"sql:execute", "PRAGMA foreign_keys = OFF", pragma},
      {"sql:select", "pragma Foreign_Keys=0", pragma},
      {"sql:execute", "PRAGMA main.journal_mode = DELETE", pragma},
      {"sql:execute", "PRAGMA user_version = -3", pragma},
      {"sql:execute", "PRAGMA wal_checkpoint(TRUNCATE)", pragma},
      {"sql:execute", "PRAGMA query_only(1)", pragma},
  };
  for (const auto& c : refused) EXPECT_EQ(call(c.cmd, statement_args(c.query)), error(c.error)) << c.query;

  // Nothing stayed open: another connection writes at once, and every
  // connection of the service still enforces foreign keys.
  Connection other = outside();
  // This connection waits for no lock, so a transaction left open with the write lock by any of
  // the refused statements would make it fail at once.
  EXPECT_TRUE(other.exec_script("BEGIN IMMEDIATE; INSERT INTO app_log (at, level, area, message)"
                                " VALUES ('x', 'info', 'app', 'm'); COMMIT")
                  .ok());
  std::vector<std::pair<std::string, Json>> checks(4 * kPoolConnections, {"sql:select", statement_args("PRAGMA foreign_keys")});
  for (const auto& r : call_all(checks)) EXPECT_EQ(r, ok(Json::parse(R"([{"foreign_keys":1}])")));

  // Pragmas that read, with an argument or without, and the table-valued
  // form the store reads columns with.
  const struct {
    const char* query;
    Json values;
    const char* rows;
  } reads[] = {
      {"PRAGMA integrity_check", Json::array(), R"([{"integrity_check":"ok"}])"},
      {"PRAGMA quick_check(1)", Json::array(), R"([{"quick_check":"ok"}])"},
      {"PRAGMA journal_mode", Json::array(), R"([{"journal_mode":"wal"}])"},
      {"PRAGMA foreign_key_check(tasks)", Json::array(), "[]"},
      {"SELECT name FROM pragma_index_list('app_log')", Json::array(), "[]"},
      {"SELECT count(*) AS n FROM pragma_table_info('settings')", Json::array(), R"([{"n":3}])"},
      {"SELECT name, dflt_value FROM pragma_table_info($1) WHERE name = 'when_type'", Json::array({"tasks"}),
       R"([{"name":"when_type","dflt_value":"'inbox'"}])"},
  };
  for (const auto& r : reads) EXPECT_EQ(select(r.query, r.values), ok(Json::parse(r.rows))) << r.query;
}

TEST_F(DatabaseService, ARefusedStatementInABatchRollsBackTheWholeBatch) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // A refusal inside a batch counts as a failed statement: the insert before it is undone and the
  // error gives the index, 1.
  EXPECT_EQ(batch(Json::array({Json{{"query", kLogInsert}, {"values", {"a"}}}, Json{{"query", "SAVEPOINT a"}}})),
            error("databasfrågan misslyckades i sats 1: transaktioner styrs av databastjänsten (BEGIN, COMMIT, "
                  "ROLLBACK, SAVEPOINT och RELEASE är inte tillåtna)"));
  // The dangerous one of the three: a COMMIT that got through would end the batch's own
  // transaction and make the first insert permanent, with nothing left to roll back.
  EXPECT_EQ(batch(Json::array({Json{{"query", kLogInsert}, {"values", {"a"}}}, Json{{"query", "COMMIT"}}}))["err"],
            "databasfrågan misslyckades i sats 1: transaktioner styrs av databastjänsten (BEGIN, COMMIT, "
            "ROLLBACK, SAVEPOINT och RELEASE är inte tillåtna)");
  EXPECT_EQ(batch(Json::array({Json{{"query", kLogInsert}, {"values", {"a"}}},
                               Json{{"query", "PRAGMA foreign_keys = OFF"}}}))["err"],
            "databasfrågan misslyckades i sats 1: PRAGMA får bara läsas");
  // Each of the three batches began with a valid insert, so any of them not rolled back would be
  // counted here.
  EXPECT_EQ(select("SELECT count(*) AS n FROM app_log"), ok(Json::parse(R"([{"n":0}])")));
}

// ---------------------------------------------------------------------------
// Order per window

TEST_F(DatabaseService, AWindowsSelectSentRightAfterItsInsertSeesTheRow) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // Insert and count without waiting in between, many times over: each
  // count sees exactly the inserts sent before it.
  std::vector<std::pair<std::string, Json>> calls;
  // Each round sends an insert and two reads, 120 calls in all before any answer is awaited. The
  // reads could go to other connections than the write, so only the order kept per window makes
  // the counts exact.
  for (int i = 0; i < 40; ++i) {
    calls.push_back({"sql:execute", statement_args(kLogInsert, {std::to_string(i)})});
    calls.push_back({"sql:select", statement_args("SELECT count(*) AS n FROM app_log")});
    calls.push_back({"sql:select", statement_args("SELECT max(seq) AS n FROM app_log")});
  }
  auto replies = call_all(calls);
  // The replies come back in the order sent, three per round. For i = 4 they are at 12, 13 and 14:
  // the fifth insert with id 5, then a count of 5 and a highest seq of 5. A read that ran too
  // early shows a smaller number, one that ran too late a larger one.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(replies[3 * i], ok({{"rowsAffected", 1}, {"lastInsertId", i + 1}})) << i;
    EXPECT_EQ(replies[3 * i + 1], ok(Json::array({{{"n", i + 1}}}))) << i;
    EXPECT_EQ(replies[3 * i + 2], ok(Json::array({{{"n", i + 1}}}))) << i;
  }
}

// ---------------------------------------------------------------------------
// Quick reads on the event loop

// A call whose answer is told apart by when it came: during the call itself
// (a quick read on the loop) or later (from a worker).
struct Timed {
  Json reply;
  // True when the answer was there before the loop had run again after the call.
  bool at_once = false;
};

// Any select a worker answered within 10 ms is quick, and the loop gives it
// as long: what is quick does not hang on the machine's speed.
class QuickReads : public DatabaseService {
 protected:
  // Keeps the normal time limit and the open at first load, and sets only the two limits for quick
  // reads.
  QuickReads()
      : DatabaseService(kStatementTimeLimit, OpenAt::FirstLoad,
                        {std::chrono::milliseconds(10), std::chrono::milliseconds(10)}) {}

  Timed timed(const std::string& cmd, const Json& args, const std::string& window = "main") {
    auto reply = std::make_shared<std::optional<std::string>>();
    backend_->host()->on_page_message(*backend_->window(window), shell::app_page_frame(), message(cmd, args),
                                      [reply](std::string text) { *reply = std::move(text); });
    Timed out;
    // Must be read before run_until() below. Once the loop runs, answers from workers arrive as
    // well and the two kinds can no longer be told apart.
    out.at_once = reply->has_value();
    backend_->run_until([&] { return reply->has_value(); }, 20000);
    out.reply = *reply ? Json::parse(**reply) : Json("(inget svar)");
    return out;
  }
  Timed timed_select(const std::string& query, Json values = Json::array(), const std::string& window = "main") {
    return timed("sql:select", statement_args(query, std::move(values)), window);
  }
};

constexpr const char* kCount = "SELECT count(*) AS n FROM app_log";

TEST_F(QuickReads, ASelectSeenQuickAnswersAtOnceUnlessItsWindowHasAWriteBeforeIt) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  Timed first = timed_select(kCount);
  EXPECT_FALSE(first.at_once);  // never seen: a worker runs it and times it
  EXPECT_EQ(first.reply, ok(Json::parse(R"([{"n":0}])")));
  // The same text as before: the worker's time for the first call is what lets the loop answer
  // this one itself.
  Timed again = timed_select(kCount);
  EXPECT_TRUE(again.at_once);
  EXPECT_EQ(again.reply, ok(Json::parse(R"([{"n":0}])")));

  // Sent right behind an unanswered write of its window: it waits for it and
  // sees it. The other window's read does not wait.
  auto replies = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  auto send = [&](const std::string& window, const std::string& cmd, const Json& args) {
    backend_->host()->on_page_message(*backend_->window(window), shell::app_page_frame(), message(cmd, args),
                                      [replies, window](std::string t) { replies->emplace_back(window, t); });
  };
  // The order of these three calls is the test. The write is still unanswered when the other two
  // are sent, so the main window's read must queue behind it although its text is known to be
  // quick, while the panel's read has nothing before it.
  send("main", "sql:execute", statement_args(kLogInsert, {"a"}));
  send("main", "sql:select", statement_args(kCount));
  send("quickentry", "sql:select", statement_args(kCount));
  // Nothing has run the loop since the sends, so the one answer there must have been given during
  // its call.
  ASSERT_EQ(replies->size(), 1u);  // the panel's read, during its call
  EXPECT_EQ(replies->at(0).first, "quickentry");
  backend_->run_until([&] { return replies->size() == 3; }, 20000);
  ASSERT_EQ(replies->size(), 3u);
  // The last answer is the main window's read: it waited for the insert and therefore counts 1,
  // where the same text gave 0 before.
  EXPECT_EQ(Json::parse(replies->at(2).second), ok(Json::parse(R"([{"n":1}])")));

  // Once the write is done the window's read answers at once again, with it.
  Timed after = timed_select(kCount);
  EXPECT_TRUE(after.at_once);
  EXPECT_EQ(after.reply, ok(Json::parse(R"([{"n":1}])")));
}

TEST_F(QuickReads, AReadThatIsNoLongerQuickOrThatWritesIsAnsweredByAWorker) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // Quick while the table is empty; far beyond the loop's budget once it holds
  // 3,000 rows (4.5 million pairs): ended there and answered by a worker.
  const std::string pairs = "SELECT count(*) AS n FROM app_log a JOIN app_log b ON a.message < b.message";
  // The first run teaches the service that this text is quick, and the next line confirms it.
  // Without that the loop would not try the query later, and the test would say nothing about
  // ending a read there.
  ASSERT_EQ(timed_select(pairs).reply, ok(Json::parse(R"([{"n":0}])")));
  ASSERT_TRUE(timed_select(pairs).at_once);
  // The messages are the numbers 1 to 3000 stored as text, all different. Of two different rows
  // exactly one order satisfies a.message < b.message, so the join counts 3000 * 2999 / 2 =
  // 4,498,500 pairs.
  ASSERT_EQ(execute("INSERT INTO app_log (at, level, area, message) WITH RECURSIVE c(x) AS "
                    "(SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000) SELECT 'x', 'info', 'app', x FROM c"),
            ok({{"rowsAffected", 3000}, {"lastInsertId", 3000}}));
  // Run twice, so that both the call that finds the read to be slow and the one after it are
  // covered. Each time the full count must arrive, so an attempt that was cut short never shows in
  // the answer.
  for (int i = 0; i < 2; ++i) {
    Timed slow = timed_select(pairs);
    EXPECT_FALSE(slow.at_once) << i;
    EXPECT_EQ(slow.reply, ok(Json::parse(R"([{"n":4498500}])"))) << i;
  }

  // A "select" that writes runs its write once, on a worker, every time: the
  // loop's connection writes nothing.
  const std::string writing = "INSERT INTO app_log (at, level, area, message) VALUES ('x', 'info', 'app', 'r') RETURNING seq";
  for (int i = 1; i <= 3; ++i) {
    Timed w = timed_select(writing);
    EXPECT_FALSE(w.at_once) << i;
    EXPECT_EQ(w.reply, ok(Json::array({{{"seq", 3000 + i}}}))) << i;
  }
  // Three calls, three rows: no write was lost and none was run twice.
  EXPECT_EQ(select("SELECT count(*) AS n FROM app_log WHERE message = 'r'"), ok(Json::parse(R"([{"n":3}])")));
}

// ---------------------------------------------------------------------------
// Rows as text

TEST_F(DatabaseService, SelectedRowsReachThePageAsTheirJsonText) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // The edges of the text form: a blob becomes a list of its byte values, infinity becomes null as
  // JSON has no word for it, and reals keep a decimal part or exponent so that 1.0 does not turn
  // into 1. The 64-bit limits stay exact whole numbers. With two columns named a, the key keeps
  // the first one's place and takes the last one's value.
  const struct {
    const char* query;
    const char* text;
  } cases[] = {
      {"SELECT 1 WHERE 0", "[]"},
      {"SELECT 1 AS a, 2.5 AS b, 'x\"y' AS c, NULL AS d, x'00ff' AS e",
       R"([{"a":1,"b":2.5,"c":"x\"y","d":null,"e":[0,255]}])"},
      {"SELECT 1.0 AS f, 1e16 AS g, 0.1 AS h, 9e999 AS i, -0.0 AS j", R"([{"f":1.0,"g":1e+16,"h":0.1,"i":null,"j":-0.0}])"},
      {"SELECT 9223372036854775807 AS max, -9223372036854775808 AS min",
       R"([{"max":9223372036854775807,"min":-9223372036854775808}])"},
      {"SELECT char(9, 10, 1, 31, 127) AS k, 'åäö 👍' AS u", "[{\"k\":\"\\t\\n\\u0001\\u001f\x7f\",\"u\":\"åäö 👍\"}]"},
      {"SELECT 1 AS a, 2 AS b, 3 AS a", R"([{"a":3,"b":2}])"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reply_text("sql:select", statement_args(c.query)), std::string(R"({"ok":)") + c.text + "}") << c.query;
}

// ---------------------------------------------------------------------------
// Time limit

class LimitedDatabaseService : public DatabaseService {
 protected:
  // Short enough for tests with endless statements to finish soon. The error texts give this limit
  // in seconds, 0,2, so they have to change with it.
  LimitedDatabaseService() : DatabaseService(std::chrono::milliseconds(200)) {}
};

// The recursion has no end condition, and count(*) gives its row only when the input ends. The
// statement therefore never returns by itself between rows, and the limit has to break into it
// while it is working.
constexpr const char* kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c";
// The same endless source feeding a write, so that ending it also has to undo the rows already
// inserted and give back the write lock.
constexpr const char* kEndlessInsert =
    "INSERT INTO app_log (at, level, area, message) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)"
    " SELECT 'x', 'info', 'app', x FROM c";

TEST_F(LimitedDatabaseService, AStatementThatNeverEndsIsEndedAndItsConnectionGoesOn) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  EXPECT_EQ(select(kEndless), error("databasfrågan avbröts: den tog mer än 0,2 sekunder"));
  EXPECT_EQ(execute(kEndlessInsert), error("databasfrågan avbröts: den tog mer än 0,2 sekunder"));
  // In a batch the text differs and names the statement, index 1. The valid insert before it must
  // be undone as well, which the count of 0 below checks.
  EXPECT_EQ(batch(Json::array({Json{{"query", kLogInsert}, {"values", {"a"}}}, Json{{"query", kEndlessInsert}}})),
            error("databasfrågan misslyckades i sats 1: satsen avbröts, den tog mer än 0,2 sekunder"));

  // Every connection serves on, and nothing of the ended statements stayed.
  std::vector<std::pair<std::string, Json>> calls(4 * kPoolConnections,
                                                  {"sql:select", statement_args("SELECT count(*) AS n FROM app_log")});
  for (const auto& r : call_all(calls)) EXPECT_EQ(r, ok(Json::parse(R"([{"n":0}])")));
  // A write from outside that waits for no lock: it fails if one of the ended writes left its
  // transaction open.
  Connection other = outside();
  EXPECT_TRUE(other.exec_script("INSERT INTO app_log (at, level, area, message) VALUES ('x', 'info', 'app', 'm')").ok());
}

TEST_F(LimitedDatabaseService, AWindowWaitsForItsOwnStatementsButNotForTheOtherWindows) {
  ASSERT_EQ(load(), ok("sqlite:vimra.db"));
  // The main window sends an endless write and a trivial select, and the other window a trivial
  // select last. With a single queue the last call would also be answered last.
  auto answered = send_all({{"main", "sql:execute", statement_args(kEndlessInsert)},
                            {"main", "sql:select", statement_args("SELECT 'main' AS w")},
                            {"quickentry", "sql:select", statement_args("SELECT 'quickentry' AS w")}});
  EXPECT_EQ(answered.replies[0], error("databasfrågan avbröts: den tog mer än 0,2 sekunder"));
  // The write before it failed, yet this select still runs and is answered normally: an ended
  // statement holds up its window's queue but does not break it.
  EXPECT_EQ(answered.replies[1], ok(Json::parse(R"([{"w":"main"}])")));
  EXPECT_EQ(answered.replies[2], ok(Json::parse(R"([{"w":"quickentry"}])")));
  // The panel's select did not wait for the main window's endless write; the
  // main window's select did.
  EXPECT_EQ(answered.order, (std::vector<size_t>{2, 0, 1}));
}

TEST(DatabaseFileName, TheLeadingSchemeIsRemovedAsOftenAsItIsThere) {
  // This function only cuts off the scheme and judges nothing. A doubled scheme gives the plain
  // file name here, while sql:load refuses the same text because it compares the full name.
  EXPECT_EQ(database_file_name("sqlite:vimra.db"), "vimra.db");
  EXPECT_EQ(database_file_name("sqlite:sqlite:vimra.db"), "vimra.db");
  EXPECT_EQ(database_file_name("vimra.db"), "vimra.db");
}

}  // namespace
}  // namespace vimra::db
