// One prepared SQLite statement, owned: finalized when it goes out of scope.
//
// Internal to src/db. The connection and the migration runner both step
// statements by hand; this keeps the finalize calls out of their error paths.
#pragma once

#include <sqlite3.h>

#include <cstdint>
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

// The engine's own text for the last failure on `db`.
inline std::string engine_message(sqlite3* db) {
  const char* m = sqlite3_errmsg(db);
  return m ? m : "okänt fel i SQLite";
}

}  // namespace vimra::db
