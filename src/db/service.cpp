// The "sql" service: argument checks on the event-loop thread, loads on the
// shell's task pool, statements on the database's workers, and quick reads
// on the event loop itself.
#include "db/service.h"

#include <chrono>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>

#include "db/pool.h"
#include "platform/folders.h"

namespace vimra::db {

namespace {

using shell::Json;

// The selects known to be quick, by their text. The page sends the same few
// texts over and over (a setting, a count, one task), so a text that ran
// within `limits.run` on a worker runs on the event loop the next time, where
// it saves the two thread hand-overs. A text never seen runs on a worker
// first, so a long read never costs the loop even its budget. One that ran
// past the loop's budget (on a worker, or ended there) goes back to the
// workers until it is quick again; one that failed on the loop for a fault of
// its own (a write, say) stays with the workers. Safe from any thread.
class QuickReads {
 public:
  explicit QuickReads(QuickReadLimits limits) : limits_(limits) {}

  const QuickReadLimits& limits() const { return limits_; }

  bool quick(const std::string& query) {
    std::lock_guard lk(mu_);
    return quick_.count(query) > 0;
  }
  // A run of `query` on a worker that succeeded and took `took`.
  void ran(const std::string& query, std::chrono::steady_clock::duration took) {
    std::lock_guard lk(mu_);
    if (took > limits_.budget) {
      quick_.erase(query);
    } else if (took <= limits_.run && never_.count(query) == 0 && quick_.count(query) == 0) {
      if (quick_.size() >= kKept) quick_.clear();  // the page has far fewer texts
      quick_.insert(query);
    }
  }
  // A run of `query` on the loop that ended before its end: past the budget
  // (it goes back to the workers for now), a busy database (it stays), or
  // its own fault (it stays away).
  enum class Why { Budget, Busy, Fault };
  void failed(const std::string& query, Why why) {
    std::lock_guard lk(mu_);
    if (why == Why::Busy) return;
    quick_.erase(query);
    if (why == Why::Fault && never_.size() < kKept) never_.insert(query);
  }

 private:
  static constexpr size_t kKept = 512;
  const QuickReadLimits limits_;
  std::mutex mu_;
  std::set<std::string, std::less<>> quick_;
  std::set<std::string, std::less<>> never_;
};

// The loaded databases of the process, by name, and the loads in progress.
class Registry : public std::enable_shared_from_this<Registry> {
 public:
  Registry(std::vector<Migration> migrations, std::chrono::milliseconds time_limit, QuickReadLimits quick)
      : migrations_(std::move(migrations)), time_limit_(time_limit), quick_(std::make_shared<QuickReads>(quick)) {}

  void load(shell::App& app, shell::Invoke& call);
  // Opens the database before any page asks for it; a page's load then
  // waits for this one, and a failure here leaves the load to the page.
  void open_early(shell::App& app, const std::string& name);
  void statement(shell::Invoke& call, bool select);
  void batch(shell::Invoke& call);
  void close(shell::App& app, shell::Invoke& call);

 private:
  struct Entry {
    std::shared_ptr<Pool> pool;                // set once loaded
    std::vector<shell::Responder> waiting;     // loads that wait for the first one
  };

  void finish_load(const std::string& name, Result<std::unique_ptr<Pool>> opened);
  // Starts the load of `name` on the task pool unless one is loaded or on its
  // way; `waiting` (if any) is answered when it ends.
  void begin_load(shell::App& app, const std::string& name, std::optional<shell::Responder> waiting);
  // The loaded pool of the call's database, or the call is answered with why not.
  std::shared_ptr<Pool> loaded_pool(const shell::Invoke& call, const std::string& name);

  // Runs a quick select on the event loop and answers it; false when it
  // did not end there, and the call is still to be answered.
  bool select_here(Pool& pool, const shell::Invoke& call, const std::string& query, const Json& values);

  const std::vector<Migration> migrations_;
  const std::chrono::milliseconds time_limit_;
  std::mutex mu_;
  std::map<std::string, Entry> entries_;
  const std::shared_ptr<QuickReads> quick_;
};

std::string not_loaded(const std::string& name) { return "databasen " + name + " är inte laddad"; }

// The failure of one statement as the page reads it.
std::string statement_failure(const Connection& c, const std::string& cause) {
  return (c.timed_out() ? "databasfrågan avbröts: " : "databasfrågan misslyckades: ") + cause;
}

std::string batch_failure(const Connection& c, size_t index, const std::string& cause) {
  return "databasfrågan misslyckades i sats " + std::to_string(index) + ": " +
         (c.timed_out() ? "satsen avbröts, " + cause : cause);
}

Json changes_json(const Changes& changes) {
  Json result = Json::object();
  result["rowsAffected"] = changes.rows_affected;
  result["lastInsertId"] = changes.last_insert_id;
  return result;
}

// Ends the open transaction, unless the engine has already rolled it back.
void roll_back(Connection& c) {
  if (!sqlite3_get_autocommit(c.handle())) (void)c.exec_script("ROLLBACK");
}

// The statement values of a call, or the shell's error text: absent or null
// is the empty list.
Result<Json> values_arg(const shell::Invoke& call, const Json& holder, const std::string& key,
                        const std::string& shown) {
  auto it = holder.find(key);
  if (it == holder.end() || it->is_null()) return Json::array();
  if (!it->is_array()) return err(shell::invalid_argument_error(call.command, shown, "en lista"));
  return *it;
}

struct BatchStatement {
  std::string query;
  Json values;
};

// The string argument `key`, or the shell's error text for the call.
Result<std::string> string_arg(const shell::Invoke& call, const char* key) {
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return err(shell::missing_argument_error(call.command, key));
  if (!it->is_string()) return err(shell::invalid_argument_error(call.command, key, "en text"));
  return it->get<std::string>();
}

void Registry::load(shell::App& app, shell::Invoke& call) {
  auto name = string_arg(call, "db");
  if (!name) return call.responder.reject(name.error());
  if (*name != kDatabaseName) {
    return call.responder.reject("kan inte ladda databasen " + *name + ": bara " + std::string(kDatabaseName) +
                                 " är registrerad");
  }

  begin_load(app, *name, call.responder);
}

void Registry::open_early(shell::App& app, const std::string& name) { begin_load(app, name, std::nullopt); }

void Registry::begin_load(shell::App& app, const std::string& name, std::optional<shell::Responder> waiting) {
  {
    std::lock_guard lk(mu_);
    auto [it, fresh] = entries_.try_emplace(name);
    if (it->second.pool) {
      if (waiting) waiting->resolve(name);
      return;
    }
    if (waiting) it->second.waiting.push_back(*waiting);
    if (!fresh) return;  // the load in progress answers this one too
  }

  std::string identifier = app.context().config.identifier;
  app.tasks().submit([self = shared_from_this(), name, identifier] {
    auto folder = platform::app_data_dir(identifier);
    if (!folder) return self->finish_load(name, err(folder.error()));
    self->finish_load(name, Pool::open(*folder / database_file_name(name), self->migrations_, kPoolConnections,
                                       self->time_limit_, self->quick_->limits().budget));
  });
}

void Registry::finish_load(const std::string& name, Result<std::unique_ptr<Pool>> opened) {
  std::vector<shell::Responder> waiting;
  {
    std::lock_guard lk(mu_);
    auto it = entries_.find(name);
    waiting = std::move(it->second.waiting);
    if (opened) {
      it->second.pool = std::move(*opened);
    } else {
      entries_.erase(it);
    }
  }
  for (const auto& r : waiting) {
    if (opened) {
      r.resolve(name);
    } else {
      r.reject("kan inte ladda databasen " + name + ": " + opened.error());
    }
  }
}

std::shared_ptr<Pool> Registry::loaded_pool(const shell::Invoke& call, const std::string& name) {
  std::shared_ptr<Pool> pool;
  {
    std::lock_guard lk(mu_);
    auto it = entries_.find(name);
    if (it != entries_.end()) pool = it->second.pool;
  }
  if (!pool) call.responder.reject(not_loaded(name));
  return pool;
}

void Registry::statement(shell::Invoke& call, bool select) {
  auto name = string_arg(call, "db");
  if (!name) return call.responder.reject(name.error());
  auto query = string_arg(call, "query");
  if (!query) return call.responder.reject(query.error());
  auto values = values_arg(call, call.args, "values", "values");
  if (!values) return call.responder.reject(values.error());
  auto pool = loaded_pool(call, *name);
  if (!pool) return;
  if (select && quick_->quick(*query) && select_here(*pool, call, *query, *values)) return;

  auto access = select ? Pool::Access::Read : Pool::Access::Write;
  pool->submit(call.window_label, access,
               [select, query = std::move(*query), values = std::move(*values), responder = call.responder,
                quick = quick_](Connection& c) {
                 if (select) {
                   auto started = std::chrono::steady_clock::now();
                   auto rows = c.select_text(query, values);
                   if (!rows) return responder.reject(statement_failure(c, rows.error()));
                   quick->ran(query, std::chrono::steady_clock::now() - started);
                   responder.resolve_raw(std::move(*rows));
                 } else {
                   auto changes = c.execute(query, values);
                   if (!changes) return responder.reject(statement_failure(c, changes.error()));
                   responder.resolve(changes_json(*changes));
                 }
               });
}

bool Registry::select_here(Pool& pool, const shell::Invoke& call, const std::string& query, const Json& values) {
  bool answered = false;
  pool.read_now(call.window_label, [&](Connection& c) {
    auto rows = c.select_text(query, values);
    if (!rows) {
      // Whatever went wrong here, a worker runs it again and answers as it
      // always has, with the same text for the same fault.
      int code = sqlite3_errcode(c.handle()) & 0xff;
      quick_->failed(query, c.timed_out()                                     ? QuickReads::Why::Budget
                            : code == SQLITE_BUSY || code == SQLITE_LOCKED ? QuickReads::Why::Busy
                                                                           : QuickReads::Why::Fault);
      return;
    }
    call.responder.resolve_raw(std::move(*rows));
    answered = true;
  });
  return answered;
}

void Registry::batch(shell::Invoke& call) {
  auto name = string_arg(call, "db");
  if (!name) return call.responder.reject(name.error());
  auto list = call.args.find("statements");
  if (list == call.args.end() || list->is_null())
    return call.responder.reject(shell::missing_argument_error(call.command, "statements"));
  if (!list->is_array())
    return call.responder.reject(shell::invalid_argument_error(call.command, "statements", "en lista"));

  std::vector<BatchStatement> statements;
  for (size_t i = 0; i < list->size(); ++i) {
    const Json& item = (*list)[i];
    std::string at = "statements[" + std::to_string(i) + "]";
    if (!item.is_object()) return call.responder.reject(shell::invalid_argument_error(call.command, at, "ett objekt"));
    auto query = item.find("query");
    if (query == item.end() || query->is_null())
      return call.responder.reject(shell::missing_argument_error(call.command, at + ".query"));
    if (!query->is_string())
      return call.responder.reject(shell::invalid_argument_error(call.command, at + ".query", "en text"));
    auto values = values_arg(call, item, "values", at + ".values");
    if (!values) return call.responder.reject(values.error());
    statements.push_back({query->get<std::string>(), std::move(*values)});
  }
  auto pool = loaded_pool(call, *name);
  if (!pool) return;
  if (statements.empty()) return call.responder.resolve(Json::array());

  pool->submit(call.window_label, Pool::Access::Write,
               [statements = std::move(statements), responder = call.responder](Connection& c) {
                 if (Status s = c.exec_script("BEGIN IMMEDIATE"); !s)
                   return responder.reject("databasfrågan misslyckades: " + s.error());
                 Json results = Json::array();
                 for (size_t i = 0; i < statements.size(); ++i) {
                   auto changes = c.execute(statements[i].query, statements[i].values);
                   if (!changes) {
                     roll_back(c);
                     return responder.reject(batch_failure(c, i, changes.error()));
                   }
                   results.push_back(changes_json(*changes));
                 }
                 if (Status s = c.exec_script("COMMIT"); !s) {
                   roll_back(c);
                   return responder.reject("databasfrågan misslyckades: " + s.error());
                 }
                 responder.resolve(std::move(results));
               });
}

void Registry::close(shell::App& app, shell::Invoke& call) {
  std::vector<std::shared_ptr<Pool>> closing;
  {
    std::lock_guard lk(mu_);
    auto it = call.args.find("db");
    if (it == call.args.end() || it->is_null()) {
      for (auto e = entries_.begin(); e != entries_.end();) {
        if (e->second.pool) {
          closing.push_back(std::move(e->second.pool));
          e = entries_.erase(e);
        } else {
          ++e;  // still loading; it stays
        }
      }
    } else {
      if (!it->is_string())
        return call.responder.reject(shell::invalid_argument_error(call.command, "db", "en text"));
      auto e = entries_.find(it->get<std::string>());
      if (e == entries_.end() || !e->second.pool) return call.responder.reject(not_loaded(it->get<std::string>()));
      closing.push_back(std::move(e->second.pool));
      entries_.erase(e);
    }
  }
  // Closing waits for the statements still queued; not on the event loop.
  app.tasks().submit([closing = std::move(closing), responder = call.responder]() mutable {
    closing.clear();
    responder.resolve(true);
  });
}

}  // namespace

std::string database_file_name(std::string_view name) {
  constexpr std::string_view prefix = "sqlite:";
  while (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
  return std::string(name);
}

shell::Service database_service(std::vector<Migration> migrations, std::chrono::milliseconds statement_time_limit,
                                OpenAt open_at, QuickReadLimits quick_reads) {
  auto registry = std::make_shared<Registry>(std::move(migrations), statement_time_limit, quick_reads);
  shell::Service s;
  s.name = std::string(kServiceName);
  if (open_at == OpenAt::ServiceStart) {
    s.start = [registry](shell::App& app) -> Result<std::optional<int>> {
      registry->open_early(app, std::string(kDatabaseName));
      return std::optional<int>{};
    };
  }
  s.handle = [registry](shell::App& app, shell::Invoke& call, std::string_view operation) {
    if (operation == "load") return registry->load(app, call);
    if (operation == "select") return registry->statement(call, true);
    if (operation == "execute") return registry->statement(call, false);
    if (operation == "batch") return registry->batch(call);
    if (operation == "close") return registry->close(app, call);
    call.responder.reject(shell::command_not_found_error(call.command));
  };
  return s;
}

}  // namespace vimra::db
