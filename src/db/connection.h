// One connection to a SQLite database file, and the statement contract of the
// page's database commands.
//
// Every connection the program opens goes through Connection::open, so every
// one of them enforces foreign keys, waits for a busy database instead of
// failing at once, and cannot reach any file but its own (no ATTACH, no
// VACUUM INTO, no extensions).
//
// A statement is one SQL text with positional parameters $1, $2, … and a JSON
// list of values; $n stands for the n-th value and may occur several times.
// Values are bound by their JSON type:
//
//   null                          SQL NULL
//   string                        TEXT
//   number                        a 64-bit float (an INTEGER column stores a
//                                 whole number as an integer)
//   true, false, array, object    their JSON text, as TEXT
//
// The highest $n must equal the number of values: a value without a
// parameter is as much a fault of the caller as a parameter without a value.
//
// Rows come back as JSON objects keyed by column name in select-list order:
// INTEGER as an integer, REAL as a number, TEXT as a string, NULL as null,
// and BLOB (which no table of the page holds) as a list of byte values.
//
// The page's statements (select, select_text, execute) are guarded: the
// service owns transactions, so BEGIN, COMMIT, ROLLBACK, SAVEPOINT and
// RELEASE are refused, and so is every PRAGMA that is given a value, except
// the few read-only ones that take an argument (table_info(x) and its
// kin). The refusal comes from the engine's authorizer while the statement is
// compiled, so it never depends on how the text is spelled. Each of these
// statements also runs under a time limit (30 s unless set otherwise) and is
// ended when it passes it; the connection stays usable. exec_script, which
// the migration runner and the service's own transaction control use, is
// neither guarded nor limited.
//
// A connection is used by one thread at a time; the pool gives each its own.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/json.h"

namespace vimra::db {

using Json = shell::Json;

class TextBuffer;
class StatementCache;

// What an execute changed.
struct Changes {
  int64_t rows_affected = 0;   // rows inserted, updated or deleted by the statement
  int64_t last_insert_id = 0;  // row id of the last row inserted on this connection
};

inline constexpr std::chrono::milliseconds kStatementTimeLimit{30'000};

// The causes of the refusals and of the time limit, as the service passes them on.
inline constexpr std::string_view kTransactionRefusal =
    "transaktioner styrs av databastjänsten (BEGIN, COMMIT, ROLLBACK, SAVEPOINT och RELEASE är inte tillåtna)";
inline constexpr std::string_view kPragmaRefusal = "PRAGMA får bara läsas";

// "den tog mer än 30 sekunder", "den tog mer än 0,2 sekunder".
std::string time_limit_text(std::chrono::milliseconds limit);

class Connection {
 public:
  // Opens `file`, creating it when missing. A symbolic link is refused.
  static Result<Connection> open(const std::filesystem::path& file);

  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs every statement of `script` in order, without parameters (a
  // migration text, or the service's BEGIN, COMMIT and ROLLBACK). Stops at
  // the first failure with the engine's message.
  Status exec_script(const std::string& script);

  // Runs one statement and answers its rows. The error is the cause only
  // (the engine's message or what is wrong with the values); callers put their
  // own statement in front of it.
  Result<Json> select(std::string_view sql, const Json& values);

  // The same rows as select(), written straight from the engine's columns as
  // the JSON text that dump_json(select(…)) would give, byte for byte.
  Result<std::string> select_text(std::string_view sql, const Json& values);

  // Runs one statement for its effect; rows it may return are dropped. The
  // last few texts run here stay prepared, so a write that repeats a text (a
  // page of pulled changes, a row at a time) compiles it, with the triggers
  // it fires, once.
  Result<Changes> execute(std::string_view sql, const Json& values);

  // The time limit of each guarded statement from now on.
  void set_time_limit(std::chrono::microseconds limit);
  std::chrono::milliseconds time_limit() const;
  // Whether the last guarded statement was ended by the time limit.
  bool timed_out() const;

  // Makes this a connection for short reads on a thread that must never
  // wait: it writes nothing (a statement that would write fails), never
  // waits for a lock (a busy database fails at once), and ends each guarded
  // statement once it has run for `budget` (the clock looked at every hundred
  // engine steps), which timed_out() then tells.
  Status serve_quick_reads(std::chrono::microseconds budget);

  sqlite3* handle() const { return db_; }

  struct Guard;  // the authorizer's and the progress handler's state

 private:
  Connection(sqlite3* db, std::unique_ptr<Guard> guard);
  sqlite3* db_ = nullptr;
  std::unique_ptr<Guard> guard_;  // on the heap: the engine holds its address
  std::unique_ptr<TextBuffer> buffer_;  // select_text writes its rows here first
  std::unique_ptr<StatementCache> kept_;  // execute's statements, prepared, for the next time
};

}  // namespace vimra::db
