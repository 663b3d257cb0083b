// The migration runner: the bookkeeping table, the checks against the list,
// and applying each missing migration atomically.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "common/digest.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/statement.h"

namespace vimra::db {

namespace {

const std::string kTable(kMigrationsTable);

std::string refusal_partial(int64_t v) {
  return "databasändring " + std::to_string(v) + " är bara delvis gjord; rätta databasen och ta bort dess rad i " + kTable;
}
std::string refusal_missing(int64_t v) {
  return "databasen har ändring " + std::to_string(v) +
         ", som den här versionen av Vimra inte känner till (den kommer från en nyare version)";
}
std::string refusal_modified(int64_t v) {
  return "databasändring " + std::to_string(v) + " har ändrats sedan den gjordes i databasen";
}
std::string failure_executing(int64_t v, const std::string& cause) {
  return "databasändring " + std::to_string(v) + " gick inte att göra: " + cause;
}

Result<Statement> prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement s(raw);
  if (rc != SQLITE_OK) return err(engine_message(db));
  return s;
}

struct Applied {
  bool success = false;
  std::string checksum;
};

Result<bool> has_table(sqlite3* db) {
  auto stmt = prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!stmt) return err(stmt.error());
  sqlite3_bind_text(stmt->get(), 1, kTable.c_str(), -1, SQLITE_STATIC);
  int rc = sqlite3_step(stmt->get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return err(engine_message(db));
  return rc == SQLITE_ROW;
}

const std::string kCreateTable = "CREATE TABLE " + kTable +
                                 " (\n"
                                 "    version        INTEGER PRIMARY KEY,\n"
                                 "    description    TEXT NOT NULL,\n"
                                 "    installed_on   TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                                 "    success        INTEGER NOT NULL,\n"
                                 "    checksum       BLOB NOT NULL,\n"
                                 "    execution_time INTEGER NOT NULL\n"
                                 ")";

Result<std::map<int64_t, Applied>> read_applied(sqlite3* db) {
  auto stmt = prepare(db, "SELECT version, success, checksum FROM " + kTable + " ORDER BY version");
  if (!stmt) return err(stmt.error());
  std::map<int64_t, Applied> applied;
  for (;;) {
    int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return err(engine_message(db));
    Applied a;
    a.success = sqlite3_column_int(stmt->get(), 1) != 0;
    auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt->get(), 2));
    a.checksum.assign(blob ? blob : "", static_cast<size_t>(sqlite3_column_bytes(stmt->get(), 2)));
    applied.emplace(sqlite3_column_int64(stmt->get(), 0), std::move(a));
  }
  return applied;
}

Status record(sqlite3* db, const Migration& m, const std::string& sum) {
  auto stmt = prepare(db, "INSERT INTO " + kTable +
                              " (version, description, success, checksum, execution_time)"
                              " VALUES (?1, ?2, 1, ?3, -1)");
  if (!stmt) return err(stmt.error());
  sqlite3_bind_int64(stmt->get(), 1, m.version);
  sqlite3_bind_text64(stmt->get(), 2, m.description.data(), m.description.size(), SQLITE_STATIC, SQLITE_UTF8);
  sqlite3_bind_blob64(stmt->get(), 3, sum.data(), sum.size(), SQLITE_STATIC);
  if (sqlite3_step(stmt->get()) != SQLITE_DONE) return err(engine_message(db));
  return {};
}

// Written after the commit: losing it does no harm, so a failure is ignored.
void record_time(sqlite3* db, int64_t version, int64_t nanoseconds) {
  auto stmt = prepare(db, "UPDATE " + kTable + " SET execution_time = ?1 WHERE version = ?2");
  if (!stmt) return;
  sqlite3_bind_int64(stmt->get(), 1, nanoseconds);
  sqlite3_bind_int64(stmt->get(), 2, version);
  (void)sqlite3_step(stmt->get());
}

// The cause a user reads when a migration failed: a fault of the file or the
// disk is said as it was; the engine's words on a statement that does not fit
// the database (a table or column it lacks, a constraint its rows break) mean
// nothing to the user and go to the native log.
std::string cause_of(int code, const std::string& text) {
  if (code != SQLITE_ERROR && code != SQLITE_CONSTRAINT && code != SQLITE_MISMATCH) return text;
  std::fprintf(stderr, "[varning] databasändringen stämmer inte med databasen: %s\n", text.c_str());
  return "databasens innehåll stämmer inte med ändringen";
}

// `create_table`: the bookkeeping table is made in the same transaction, so a
// first migration that fails leaves the file without it as well.
Status apply(Connection& c, const Migration& m, const std::string& sum, bool create_table) {
  auto started = std::chrono::steady_clock::now();
  if (Status s = c.exec_script("BEGIN IMMEDIATE"); !s) return err(failure_executing(m.version, s.error()));
  Status done = create_table ? c.exec_script(kCreateTable) : Status{};
  if (done) done = c.exec_script(m.sql);
  if (done) done = record(c.handle(), m, sum);
  if (done) done = c.exec_script("COMMIT");
  if (!done) {
    const int code = sqlite3_extended_errcode(c.handle()) & 0xff;
    // After some failures (a full disk, say) SQLite has already rolled back.
    if (!sqlite3_get_autocommit(c.handle())) (void)c.exec_script("ROLLBACK");
    return err(failure_executing(m.version, cause_of(code, done.error())));
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  record_time(c.handle(), m.version, elapsed.count());
  return {};
}

}  // namespace

std::string checksum(std::string_view text) {
  return sha384(text);
}

Status migrate(Connection& c, std::vector<Migration> list) {
  std::sort(list.begin(), list.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
  for (size_t i = 1; i < list.size(); ++i)
    if (list[i].version == list[i - 1].version)
      return err("migreringslistan har version " + std::to_string(list[i].version) + " två gånger");

  // A database this runner has never seen has no bookkeeping table yet; it
  // is made together with the first migration applied.
  auto bookkept = has_table(c.handle());
  if (!bookkept) return err(bookkept.error());
  Result<std::map<int64_t, Applied>> applied = std::map<int64_t, Applied>{};
  if (*bookkept) applied = read_applied(c.handle());
  if (!applied) return err(applied.error());

  for (const auto& [version, row] : *applied)
    if (!row.success) return err(refusal_partial(version));

  for (const auto& [version, row] : *applied) {
    bool listed = std::any_of(list.begin(), list.end(), [v = version](const Migration& m) { return m.version == v; });
    if (!listed) return err(refusal_missing(version));
  }

  // Every recorded version is checked before the first new one is applied, so
  // a refused database is left exactly as it was.
  std::vector<std::string> sums;
  for (const Migration& m : list) {
    sums.push_back(checksum(m.sql));
    auto it = applied->find(m.version);
    if (it != applied->end() && it->second.checksum != sums.back()) return err(refusal_modified(m.version));
  }

  for (size_t i = 0; i < list.size(); ++i) {
    if (applied->count(list[i].version)) continue;
    if (Status s = apply(c, list[i], sums[i], !*bookkept); !s) return s;
    *bookkept = true;
  }
  return {};
}

}  // namespace vimra::db
