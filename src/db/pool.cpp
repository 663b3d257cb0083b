// Opening the pool (migrations first) and its workers.
#include "db/pool.h"

#include <cstdio>
#include <exception>

namespace vimra::db {

Result<std::unique_ptr<Pool>> Pool::open(const std::filesystem::path& file, std::vector<Migration> migrations,
                                         size_t connections) {
  std::unique_ptr<Pool> pool(new Pool());

  auto first = Connection::open(file);
  if (!first) return err(first.error());
  if (Status s = migrate(*first, std::move(migrations)); !s) return err(s.error());
  // Only once the database has passed the checks: a refused database is not
  // touched, not even to change its journal.
  if (Status s = first->exec_script("PRAGMA journal_mode = WAL"); !s)
    return err("kan inte slå på WAL för " + file.string() + ": " + s.error());
  pool->connections_.push_back(std::make_unique<Connection>(std::move(*first)));

  for (size_t i = 1; i < connections; ++i) {
    auto c = Connection::open(file);
    if (!c) return err(c.error());
    pool->connections_.push_back(std::make_unique<Connection>(std::move(*c)));
  }

  for (auto& c : pool->connections_) {
    Connection* connection = c.get();
    pool->workers_.emplace_back([p = pool.get(), connection] { p->work(*connection); });
  }
  return pool;
}

Pool::~Pool() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void Pool::submit(Job job) {
  {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void Pool::work(Connection& connection) {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to run
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    try {
      job(connection);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[varning] en databasuppgift kastade ett undantag: %s\n", e.what());
    }
    job = nullptr;  // its responder, if unanswered, settles the call now
    lk.lock();
  }
}

}  // namespace vimra::db
