// Opening a connection with the program's settings, preparing exactly one
// statement, binding $n values and turning rows into JSON.
#include "db/connection.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "db/statement.h"

namespace vimra::db {

namespace {

constexpr int kBusyTimeoutMs = 5000;

Result<Statement> prepare_one(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sql.size() > static_cast<size_t>(INT32_MAX)) return err("frågan är för lång");
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  Statement stmt(raw);
  if (rc != SQLITE_OK) return err(engine_message(db));
  if (!stmt) return err("frågan innehåller ingen sats");

  // What follows the statement may hold blanks and comments, nothing else.
  std::string_view rest(tail, static_cast<size_t>(sql.data() + sql.size() - tail));
  if (!rest.empty()) {
    sqlite3_stmt* next_raw = nullptr;
    rc = sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &next_raw, nullptr);
    Statement next(next_raw);
    if (rc != SQLITE_OK || next) return err("frågan får bara innehålla en sats");
  }
  return stmt;
}

// "$12" -> 12; anything else (":namn", "?", "$x", "$0") is no parameter of ours.
std::optional<size_t> parameter_number(const char* name) {
  if (!name || name[0] != '$') return std::nullopt;
  std::string_view digits(name + 1);
  size_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || n == 0) return std::nullopt;
  return n;
}

int bind_one(sqlite3_stmt* stmt, int index, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return sqlite3_bind_null(stmt, index);
    case Json::value_t::string: {
      const std::string& s = v.get_ref<const std::string&>();
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return sqlite3_bind_double(stmt, index, v.get<double>());
    default: {
      std::string text = shell::dump_json(v);
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
}

Status bind_values(sqlite3* db, sqlite3_stmt* stmt, const Json& values) {
  if (!values.is_array()) return err("värdena ska vara en lista");
  int count = sqlite3_bind_parameter_count(stmt);
  size_t highest = 0;
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    auto n = parameter_number(name);
    if (!n)
      return err(std::string("parametern ") + (name ? name : "?") + " är inte tillåten; skriv $1, $2, …");
    if (*n > values.size()) return err("värde saknas för parametern $" + std::to_string(*n));
    if (bind_one(stmt, i, values[*n - 1]) != SQLITE_OK) return err(engine_message(db));
    if (*n > highest) highest = *n;
  }
  if (values.size() != highest)
    return err("frågan tar " + std::to_string(highest) + " värden men fick " + std::to_string(values.size()));
  return {};
}

Json column_value(sqlite3_stmt* stmt, int c) {
  switch (sqlite3_column_type(stmt, c)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt, c));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, c);
    case SQLITE_TEXT: {
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
    }
    case SQLITE_BLOB: {
      auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
      int n = sqlite3_column_bytes(stmt, c);
      Json bytes = Json::array();
      for (int i = 0; i < n; ++i) bytes.push_back(p[i]);
      return bytes;
    }
    default:
      return nullptr;
  }
}

}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  Connection c(raw);
  if (rc != SQLITE_OK) {
    std::string cause = raw ? engine_message(raw) : sqlite3_errstr(rc);
    return err("kan inte öppna " + file.string() + ": " + cause);
  }

  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // The page reaches nothing but this file: no second database, no copy of
  // this one elsewhere, no schema tricks.
  sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);

  if (Status s = c.exec_script("PRAGMA foreign_keys = ON"); !s)
    return err("kan inte slå på främmande nycklar: " + s.error());
  auto on = c.select("PRAGMA foreign_keys", Json::array());
  if (!on || on->empty() || (*on)[0].begin().value() != 1)
    return err("kan inte slå på främmande nycklar i " + file.string());
  return c;
}

Connection::Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

Status Connection::exec_script(const std::string& script) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = message ? message : engine_message(db_);
  sqlite3_free(message);
  return err(std::move(text));
}

Result<Json> Connection::select(std::string_view sql, const Json& values) {
  auto stmt = prepare_one(db_, sql);
  if (!stmt) return err(stmt.error());
  if (Status s = bind_values(db_, stmt->get(), values); !s) return err(s.error());

  sqlite3_stmt* st = stmt->get();
  int columns = sqlite3_column_count(st);
  Json rows = Json::array();
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return err(engine_message(db_));
    Json row = Json::object();
    for (int c = 0; c < columns; ++c) {
      const char* name = sqlite3_column_name(st, c);
      row[name ? name : ""] = column_value(st, c);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<Changes> Connection::execute(std::string_view sql, const Json& values) {
  auto stmt = prepare_one(db_, sql);
  if (!stmt) return err(stmt.error());
  if (Status s = bind_values(db_, stmt->get(), values); !s) return err(s.error());

  // The difference in the connection's running total counts exactly what this
  // statement changed, and nothing for statements that change no rows (where
  // sqlite3_changes would repeat the previous statement's count).
  sqlite3_int64 before = sqlite3_total_changes64(db_);
  for (;;) {
    int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return err(engine_message(db_));
  }
  Changes c;
  c.rows_affected = sqlite3_total_changes64(db_) - before;
  c.last_insert_id = sqlite3_last_insert_rowid(db_);
  return c;
}

}  // namespace vimra::db
