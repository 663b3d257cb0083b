// The database service of the shell: the page's database commands.
//
// Calls, as the page makes them ("<service>:<operation>" with a JSON object of
// arguments):
//
//   sql:load    {db}                 -> db (the name, as given)
//   sql:select  {db, query, values?} -> [ {column: value, …}, … ]
//   sql:execute {db, query, values?} -> {rowsAffected, lastInsertId}
//   sql:batch   {db, statements: [{query, values?}, …]}
//                                    -> [ {rowsAffected, lastInsertId}, … ]
//   sql:close   {db?}                -> true
//
// A batch runs its statements in order inside one transaction (BEGIN
// IMMEDIATE … COMMIT) on one connection, and answers one result per
// statement. The first statement that fails rolls the whole batch back; the
// call then fails with "databasfrågan misslyckades i sats <n>: <cause>",
// counting from 0. An empty batch answers [] without touching the database.
//
// The page never controls transactions itself: select, execute and the
// statements of a batch refuse BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE and
// pragmas that change something (see connection.h). Each statement has a
// time limit (30 s); one that passes it is ended and fails with
// "databasfrågan avbröts: den tog mer än 30 sekunder" (in a batch, the batch
// fails and is rolled back), and its connection goes on serving.
//
// The statements of one window start in the order the page sent them: each
// waits until the window's earlier statements have finished, except that
// selects sent one after the other may run side by side. Different windows
// run in parallel.
//
// `db` is the database's name. Only the registered name "sqlite:vimra.db" can
// be loaded: its file is "vimra.db" in the application's per-user folder, and
// no other name opens or creates anything. `values` is the list of values for
// $1, $2, … (absent: none); see connection.h for how they are bound and how
// rows come back.
//
// The first load of the name in the process opens the pool and runs the
// migration list against the file; it answers only after they have run. Later
// loads answer at once, and loads that arrive while one runs wait for it. A
// failed load is not remembered here: every load tries again (the page keeps
// its own failed load for as long as it lives). select and execute before a
// successful load, or after close, fail.
//
// Loads run on the shell's task pool, statements on the database's own
// workers, which answer the page directly (a select's rows as JSON text
// written straight from the engine's columns). The one exception is a quick
// read: a select whose text ran within 0.2 ms on a worker before, and that
// the window's order lets start at once, runs on the event loop itself, on a
// connection of its own that writes nothing, waits for no lock and is ended
// after 1 ms; it answers at once, without waking a worker and waiting for the
// loop to wake again. One that fails there for any reason is handed to a
// worker as any other select, which answers it as always. Error texts never
// carry the statement's values.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/migrations.h"
#include "db/pool.h"
#include "shell/app.h"

namespace vimra::db {

inline constexpr std::string_view kServiceName = "sql";
inline constexpr std::string_view kDatabaseName = "sqlite:vimra.db";
inline constexpr size_t kPoolConnections = 4;

// The file name in a database name: the leading "sqlite:" removed, as often as
// it is there ("sqlite:vimra.db" -> "vimra.db").
std::string database_file_name(std::string_view name);

// When the database is opened: at the page's first load, or already when the
// service starts (the program: the page's first read then finds it open).
enum class OpenAt { FirstLoad, ServiceStart };

// Which selects run on the event loop: a text whose run on a worker took at
// most `run`, for at most `budget` there.
struct QuickReadLimits {
  std::chrono::microseconds run{200};
  std::chrono::microseconds budget = kQuickReadBudget;
};

// The service, with the migration list registered for "sqlite:vimra.db";
// `statement_time_limit` is the time limit of each of the page's statements.
shell::Service database_service(std::vector<Migration> migrations,
                                std::chrono::milliseconds statement_time_limit = kStatementTimeLimit,
                                OpenAt open_at = OpenAt::FirstLoad, QuickReadLimits quick_reads = {});

}  // namespace vimra::db
