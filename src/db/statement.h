// One prepared SQLite statement, owned: finalized when it goes out of scope.
//
// Internal to src/db. The connection and the migration runner both step
// statements by hand; this keeps the finalize calls out of their error paths.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace vimra::db {

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* s) : s_(s) {}
  Statement(Statement&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Statement& operator=(Statement&& o) noexcept {
    if (this != &o) {
      sqlite3_finalize(s_);
      s_ = std::exchange(o.s_, nullptr);
    }
    return *this;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(s_); }

  sqlite3_stmt* get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// What a failure means to the user, for the failures that come from the file
// or the disk rather than from the statement; null for the others.
inline const char* failure_cause(int code) {
  switch (code & 0xff) {
    case SQLITE_FULL: return "disken är full";
    case SQLITE_READONLY: return "databasfilen är skrivskyddad";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "databasen är låst av en annan skrivning";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "databasfilen är skadad";
    case SQLITE_IOERR: return "disken gick inte att läsa eller skriva";
    case SQLITE_CANTOPEN: return "databasfilen går inte att öppna";
    case SQLITE_PERM: return "behörighet saknas till databasfilen";
    default: return nullptr;
  }
}

// The text for the last failure on `db`: where the cause lies in the file or
// the disk, what it means in Swedish, the engine's own words going to the
// native log; otherwise the engine's words, which name the statement's fault
// (a fault of the program's SQL, not of anything the user can mend).
inline std::string explained(int code, std::string engine) {
  const char* cause = failure_cause(code);
  if (!cause) return engine;
  std::fprintf(stderr, "[varning] SQLite (%d): %s\n", code, engine.c_str());
  return cause;
}

inline std::string engine_message(sqlite3* db) {
  const char* m = sqlite3_errmsg(db);
  return explained(sqlite3_extended_errcode(db), m ? m : "okänt fel i SQLite");
}

}  // namespace vimra::db
