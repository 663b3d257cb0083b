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
// A connection is used by one thread at a time; the pool gives each its own.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/json.h"

namespace vimra::db {

using Json = shell::Json;

// What an execute changed.
struct Changes {
  int64_t rows_affected = 0;   // rows inserted, updated or deleted by the statement
  int64_t last_insert_id = 0;  // row id of the last row inserted on this connection
};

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
  // migration text). Stops at the first failure with the engine's message.
  Status exec_script(const std::string& script);

  // Runs one statement and answers its rows. The error is the cause only
  // (the engine's message or what is wrong with the values); callers put their
  // own statement in front of it.
  Result<Json> select(std::string_view sql, const Json& values);

  // Runs one statement for its effect; rows it may return are dropped.
  Result<Changes> execute(std::string_view sql, const Json& values);

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace vimra::db
