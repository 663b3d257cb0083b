// The "sql" service: argument checks on the event-loop thread, loads on the
// shell's task pool, statements on the database's workers.
#include "db/service.h"

#include <map>
#include <memory>
#include <mutex>

#include "db/pool.h"
#include "platform/folders.h"

namespace vimra::db {

namespace {

using shell::Json;

// The loaded databases of the process, by name, and the loads in progress.
class Registry : public std::enable_shared_from_this<Registry> {
 public:
  explicit Registry(std::vector<Migration> migrations) : migrations_(std::move(migrations)) {}

  void load(shell::App& app, shell::Invoke& call);
  void statement(shell::Invoke& call, bool select);
  void close(shell::App& app, shell::Invoke& call);

 private:
  struct Entry {
    std::shared_ptr<Pool> pool;                // set once loaded
    std::vector<shell::Responder> waiting;     // loads that wait for the first one
  };

  void finish_load(const std::string& name, Result<std::unique_ptr<Pool>> opened);

  const std::vector<Migration> migrations_;
  std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

std::string not_loaded(const std::string& name) { return "databasen " + name + " är inte laddad"; }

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

  {
    std::lock_guard lk(mu_);
    auto [it, fresh] = entries_.try_emplace(*name);
    if (it->second.pool) return call.responder.resolve(*name);
    it->second.waiting.push_back(call.responder);
    if (!fresh) return;  // the load in progress answers this one too
  }

  std::string identifier = app.context().config.identifier;
  app.tasks().submit([self = shared_from_this(), name = *name, identifier] {
    auto folder = platform::app_data_dir(identifier);
    if (!folder) return self->finish_load(name, err(folder.error()));
    self->finish_load(name, Pool::open(*folder / database_file_name(name), self->migrations_, kPoolConnections));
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

void Registry::statement(shell::Invoke& call, bool select) {
  auto name = string_arg(call, "db");
  if (!name) return call.responder.reject(name.error());
  auto query = string_arg(call, "query");
  if (!query) return call.responder.reject(query.error());
  Json values = Json::array();
  if (auto it = call.args.find("values"); it != call.args.end() && !it->is_null()) {
    if (!it->is_array()) return call.responder.reject(shell::invalid_argument_error(call.command, "values", "en lista"));
    values = std::move(*it);
  }

  std::shared_ptr<Pool> pool;
  {
    std::lock_guard lk(mu_);
    auto it = entries_.find(*name);
    if (it != entries_.end()) pool = it->second.pool;
  }
  if (!pool) return call.responder.reject(not_loaded(*name));

  pool->submit([select, query = std::move(*query), values = std::move(values),
                responder = call.responder](Connection& c) {
    if (select) {
      auto rows = c.select(query, values);
      if (!rows) return responder.reject("databasfrågan misslyckades: " + rows.error());
      responder.resolve(std::move(*rows));
    } else {
      auto changes = c.execute(query, values);
      if (!changes) return responder.reject("databasfrågan misslyckades: " + changes.error());
      Json result = Json::object();
      result["rowsAffected"] = changes->rows_affected;
      result["lastInsertId"] = changes->last_insert_id;
      responder.resolve(std::move(result));
    }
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

shell::Service database_service(std::vector<Migration> migrations) {
  auto registry = std::make_shared<Registry>(std::move(migrations));
  shell::Service s;
  s.name = std::string(kServiceName);
  s.handle = [registry](shell::App& app, shell::Invoke& call, std::string_view operation) {
    if (operation == "load") return registry->load(app, call);
    if (operation == "select") return registry->statement(call, true);
    if (operation == "execute") return registry->statement(call, false);
    if (operation == "close") return registry->close(app, call);
    call.responder.reject(shell::command_not_found_error(call.command));
  };
  return s;
}

}  // namespace vimra::db
