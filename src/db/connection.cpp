// Opening a connection with the program's settings, the guard of the page's
// statements (authorizer and time limit), preparing exactly one statement,
// binding $n values and turning rows into JSON.
#include "db/connection.h"

#include <strings.h>

#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "db/row_text.h"
#include "db/statement.h"

namespace vimra::db {

// What the authorizer and the progress handler look at. The engine holds its
// address, so it stays put when the connection is moved.
struct Connection::Guard {
  bool active = false;                 // a page statement is being compiled or run
  std::string refusal;                 // why the authorizer refused it, if it did
  std::chrono::microseconds limit = kStatementTimeLimit;
  std::chrono::steady_clock::time_point deadline;
  bool timed_out = false;
};

namespace {

constexpr int kBusyTimeoutMs = 5000;
// Virtual-machine steps between two looks at the clock: often enough to end a
// statement within a millisecond or so of its limit, rare enough to cost nothing.
constexpr int kProgressSteps = 1000;
// The same for a connection of quick reads, whose limit is a fraction of a
// millisecond.
constexpr int kQuickProgressSteps = 100;
// The largest row buffer a connection keeps between selects.
constexpr size_t kKeptBuffer = 64u << 20;

// Pragmas that read with an argument (the table, index or limit they read);
// every other pragma given a value would change something.
constexpr const char* kReadingPragmas[] = {"table_info",       "table_xinfo",       "table_list",
                                           "index_info",       "index_xinfo",       "index_list",
                                           "foreign_key_list", "foreign_key_check", "integrity_check",
                                           "quick_check"};

bool reads_with_argument(const char* pragma) {
  if (!pragma) return false;
  for (const char* name : kReadingPragmas)
    if (strcasecmp(pragma, name) == 0) return true;
  return false;
}

int authorize(void* data, int action, const char* first, const char* second, const char*, const char*) {
  auto* guard = static_cast<Connection::Guard*>(data);
  if (!guard->active) return SQLITE_OK;
  switch (action) {
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      guard->refusal = kTransactionRefusal;
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      if (second && !reads_with_argument(first)) {
        guard->refusal = kPragmaRefusal;
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

int on_progress(void* data) {
  auto* guard = static_cast<Connection::Guard*>(data);
  if (!guard->active || std::chrono::steady_clock::now() < guard->deadline) return 0;
  guard->timed_out = true;
  return 1;  // the statement ends with SQLITE_INTERRUPT
}

// Marks one page statement, from compiling it to its last step.
class Guarded {
 public:
  explicit Guarded(Connection::Guard& g) : g_(g) {
    g_.active = true;
    g_.refusal.clear();
    g_.timed_out = false;
    g_.deadline = std::chrono::steady_clock::now() + g_.limit;
  }
  ~Guarded() { g_.active = false; }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // The cause of a failure: the guard's own reason when it had one, else the engine's.
  std::string cause(sqlite3* db) const {
    if (g_.timed_out) return time_limit_text(std::chrono::duration_cast<std::chrono::milliseconds>(g_.limit));
    if (!g_.refusal.empty()) return g_.refusal;
    return engine_message(db);
  }

 private:
  Connection::Guard& g_;
};

Result<Statement> prepare_one(sqlite3* db, std::string_view sql, const Guarded& guarded) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sql.size() > static_cast<size_t>(INT32_MAX)) return err("frågan är för lång");
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  Statement stmt(raw);
  if (rc != SQLITE_OK) return err(guarded.cause(db));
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

// The statements execute() ran last, prepared, by their exact text. A write
// sends the same few texts over and over with other values (a pulled page
// sends thousands of rows through four texts), and compiling one that writes
// a task costs more than running it: the engine compiles every trigger it
// fires into it. The engine prepares a kept statement again by itself when
// the schema changes, under the same authorizer. A long text (a list of
// values written out) is seldom sent twice and is not kept.
class StatementCache {
 public:
  // The kept statement of `sql`, taken out of the cache; an empty one when none is kept.
  Statement take(std::string_view sql) {
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
      if (it->first == sql) {
        Statement found = std::move(it->second);
        kept_.erase(std::next(it).base());
        return found;
      }
    }
    return Statement();
  }
  // Keeps `stmt` (done with, whatever its outcome) under `sql`, the oldest making room.
  void keep(std::string_view sql, Statement stmt) {
    if (!stmt || sql.size() > kLongestText) return;
    sqlite3_reset(stmt.get());
    sqlite3_clear_bindings(stmt.get());  // bound texts are not held on to
    if (kept_.size() >= kKept) kept_.erase(kept_.begin());
    kept_.emplace_back(std::string(sql), std::move(stmt));
  }

 private:
  static constexpr size_t kKept = 16;
  static constexpr size_t kLongestText = 16 * 1024;
  std::vector<std::pair<std::string, Statement>> kept_;  // the one used last at the end
};

std::string time_limit_text(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  std::string seconds = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string digits = std::to_string(1000 + ms % 1000).substr(1);  // three digits
    while (digits.back() == '0') digits.pop_back();
    seconds += "," + digits;
  }
  return "den tog mer än " + seconds + (ms == 1000 ? " sekund" : " sekunder");
}

Result<Connection> Connection::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  // No mutex of its own: a connection is only ever used by one thread at a time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  Connection c(raw, std::make_unique<Guard>());
  if (rc != SQLITE_OK) {
    std::string cause = raw ? engine_message(raw) : explained(rc, sqlite3_errstr(rc));
    return err("kan inte öppna " + file.string() + ": " + cause);
  }

  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // The page reaches nothing but this file: no second database, no copy of
  // this one elsewhere, no schema tricks.
  sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_set_authorizer(raw, &authorize, c.guard_.get());
  sqlite3_progress_handler(raw, kProgressSteps, &on_progress, c.guard_.get());

  // Pages are read with a read call each into the connection's own cache
  // (Pool::open sizes the workers'), not through a memory map. Once another
  // connection has written, SQLite drops a reading connection's map with its
  // cache, and each page read afterwards is a page fault; with the
  // connections of the pool doing so side by side after every write (each
  // drop and map of a thread's map waits for the others' faults), the
  // sidebar's reads after a ticked task took 30-40 ms at a hundred thousand
  // tasks instead of 11-13 ms, a plain count 10 ms instead of 1.
  if (Status s = c.exec_script("PRAGMA mmap_size = 0"); !s)
    return err("kan inte stänga av minnesmappningen för " + file.string() + ": " + s.error());
  if (Status s = c.exec_script("PRAGMA foreign_keys = ON"); !s)
    return err("kan inte slå på främmande nycklar: " + s.error());
  auto on = c.select("PRAGMA foreign_keys", Json::array());
  if (!on || on->empty() || (*on)[0].begin().value() != 1)
    return err("kan inte slå på främmande nycklar i " + file.string());
  return c;
}

Connection::Connection(sqlite3* db, std::unique_ptr<Guard> guard)
    : db_(db),
      guard_(std::move(guard)),
      buffer_(std::make_unique<TextBuffer>()),
      kept_(std::make_unique<StatementCache>()) {}

Connection::Connection(Connection&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      guard_(std::move(o.guard_)),
      buffer_(std::move(o.buffer_)),
      kept_(std::move(o.kept_)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    kept_.reset();  // its statements before the connection they belong to
    sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
    guard_ = std::move(o.guard_);
    buffer_ = std::move(o.buffer_);
    kept_ = std::move(o.kept_);
  }
  return *this;
}

Connection::~Connection() {
  kept_.reset();
  sqlite3_close_v2(db_);
}

Status Connection::exec_script(const std::string& script) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = message ? explained(rc, message) : engine_message(db_);
  sqlite3_free(message);
  return err(std::move(text));
}

void Connection::set_time_limit(std::chrono::microseconds limit) { guard_->limit = limit; }
std::chrono::milliseconds Connection::time_limit() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(guard_->limit);
}
bool Connection::timed_out() const { return guard_->timed_out; }

Status Connection::serve_quick_reads(std::chrono::microseconds budget) {
  if (Status s = exec_script("PRAGMA query_only = ON"); !s) return s;
  sqlite3_busy_timeout(db_, 0);
  sqlite3_progress_handler(db_, kQuickProgressSteps, &on_progress, guard_.get());
  guard_->limit = budget;
  return {};
}

Result<Json> Connection::select(std::string_view sql, const Json& values) {
  Guarded guarded(*guard_);
  auto stmt = prepare_one(db_, sql, guarded);
  if (!stmt) return err(stmt.error());
  if (Status s = bind_values(db_, stmt->get(), values); !s) return err(s.error());

  sqlite3_stmt* st = stmt->get();
  int columns = sqlite3_column_count(st);
  Json rows = Json::array();
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return err(guarded.cause(db_));
    Json row = Json::object();
    for (int c = 0; c < columns; ++c) {
      const char* name = sqlite3_column_name(st, c);
      row[name ? name : ""] = column_value(st, c);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::string> Connection::select_text(std::string_view sql, const Json& values) {
  Guarded guarded(*guard_);
  auto stmt = prepare_one(db_, sql, guarded);
  if (!stmt) return err(stmt.error());
  if (Status s = bind_values(db_, stmt->get(), values); !s) return err(s.error());

  sqlite3_stmt* st = stmt->get();
  RowText rows(st);
  // Written into the connection's own buffer, which keeps its room from call
  // to call: growing a fresh string to some megabytes costs many times the
  // writing itself (every step of growth is new memory to copy into and fault
  // in). The answer is then one copy of exactly the right size.
  TextBuffer& text = *buffer_;
  text.clear();
  text.append("[");
  for (bool first = true;; first = false) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return err(guarded.cause(db_));
    if (!first) text.append(",");
    rows.append_row(st, text);
  }
  text.append("]");
  // With a little room to spare, so that framing the answer for the page
  // (the shell puts it inside {"ok":…}) needs no second copy.
  std::string answer;
  answer.reserve(text.view().size() + 16);
  answer = text.view();
  if (text.capacity() > kKeptBuffer) text.release();
  return answer;
}

Result<Changes> Connection::execute(std::string_view sql, const Json& values) {
  Guarded guarded(*guard_);
  Statement stmt = kept_->take(sql);
  if (!stmt) {
    auto fresh = prepare_one(db_, sql, guarded);
    if (!fresh) return err(fresh.error());
    stmt = std::move(*fresh);
  }
  auto changes = [&](sqlite3_stmt* st) -> Result<Changes> {
    if (Status s = bind_values(db_, st, values); !s) return err(s.error());
    // The rows the statement itself changed: sqlite3_changes, which leaves out
    // what triggers wrote besides (the database's change counters). The
    // connection's running total only tells whether the statement changed rows
    // at all; for one that changes none, sqlite3_changes would repeat the
    // previous statement's count.
    sqlite3_int64 before = sqlite3_total_changes64(db_);
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return err(guarded.cause(db_));
    }
    Changes c;
    c.rows_affected = sqlite3_total_changes64(db_) == before ? 0 : sqlite3_changes64(db_);
    c.last_insert_id = sqlite3_last_insert_rowid(db_);
    return c;
  }(stmt.get());
  // Kept after its failure too: reset, it runs again like a new one.
  kept_->keep(sql, std::move(stmt));
  return changes;
}

}  // namespace vimra::db
