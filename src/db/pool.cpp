// Opening the pool (migrations first), its workers and the lanes that keep
// each window's statements in order.
#include "db/pool.h"

#include <cstdio>
#include <exception>
#include <system_error>

namespace vimra::db {

namespace {

// The pages a worker's connection keeps, in KiB.
constexpr int kWorkerPageCacheKiB = 8000;

bool on_disk(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// The database file with the files SQLite keeps beside it.
void remove_database_files(const std::filesystem::path& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ec;
    std::filesystem::remove(file.string() + suffix, ec);
  }
}

}  // namespace

Result<std::unique_ptr<Pool>> Pool::open(const std::filesystem::path& file, std::vector<Migration> migrations,
                                         size_t connections, std::chrono::milliseconds time_limit,
                                         std::chrono::microseconds quick_read_budget) {
  const bool created = !on_disk(file);
  auto opened = [&]() -> Result<std::unique_ptr<Pool>> {
    std::unique_ptr<Pool> pool(new Pool());

    auto first = Connection::open(file);
    if (!first) return err(first.error());
    if (Status s = first->check_writable(file); !s) return err(s.error());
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
    for (auto& c : pool->connections_) c->set_time_limit(time_limit);

    auto quick = Connection::open(file);
    if (!quick) return err(quick.error());
    if (Status s = quick->serve_quick_reads(quick_read_budget); !s)
      return err("kan inte öppna " + file.string() + " för snabba läsningar: " + s.error());
    pool->quick_ = std::make_unique<Connection>(std::move(*quick));

    // Each connection reads the schema now rather than in the page's first
    // statement on it (a few milliseconds, beyond what a quick read may take).
    // A worker keeps pages enough for the longest list at a hundred thousand
    // tasks (Kommande, by date, reads thousands of pages), so that it reads
    // one as fast as a memory map of the file did; the quick reads keep the
    // default.
    for (auto& c : pool->connections_) {
      std::string setup = "PRAGMA cache_size = -" + std::to_string(kWorkerPageCacheKiB) + ";"
                          "SELECT 1 FROM sqlite_schema LIMIT 1";
      if (Status s = c->exec_script(setup); !s) return err(s.error());
    }
    if (Status s = pool->quick_->exec_script("SELECT 1 FROM sqlite_schema LIMIT 1"); !s) return err(s.error());

    for (auto& c : pool->connections_) {
      Connection* connection = c.get();
      pool->workers_.emplace_back([p = pool.get(), connection] { p->work(*connection); });
    }
    return pool;
  }();
  // Every connection is closed by now; a file this load made and could not
  // bring up goes again, so the next load starts from nothing as well.
  if (!opened && created) remove_database_files(file);
  return opened;
}

Pool::~Pool() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void Pool::submit(const std::string& lane, Access access, Job job) {
  size_t ready;
  {
    std::lock_guard lk(mu_);
    lanes_[lane].waiting.push_back({lane, access, std::move(job)});
    ready = release(lane);
  }
  wake(ready);
}

bool Pool::read_now(const std::string& name, const Job& read) {
  {
    std::lock_guard lk(mu_);
    auto it = lanes_.find(name);
    if (it != lanes_.end() && (it->second.writing || !it->second.waiting.empty())) return false;
    ++lanes_[name].reading;
  }
  try {
    read(*quick_);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[varning] en databasuppgift kastade ett undantag: %s\n", e.what());
  }
  size_t ready;
  {
    std::lock_guard lk(mu_);
    --lanes_[name].reading;
    ready = release(name);
  }
  wake(ready);
  return true;
}

// One job for one worker: the others sleep on.
void Pool::wake(size_t ready) {
  if (ready == 1) cv_.notify_one();
  else if (ready > 1) cv_.notify_all();
}

size_t Pool::release(const std::string& name) {
  auto it = lanes_.find(name);
  if (it == lanes_.end()) return 0;
  Lane& lane = it->second;
  size_t moved = 0;
  while (!lane.waiting.empty() && !lane.writing) {
    Queued& next = lane.waiting.front();
    if (next.access == Access::Write) {
      if (lane.reading > 0) break;
      lane.writing = true;
    } else {
      ++lane.reading;
    }
    ready_.push_back(std::move(next));
    lane.waiting.pop_front();
    ++moved;
  }
  if (lane.waiting.empty() && lane.reading == 0 && !lane.writing) lanes_.erase(it);
  return moved;
}

void Pool::work(Connection& connection) {
  std::unique_lock lk(mu_);
  for (;;) {
    // Stopping waits for jobs still running: they may release later ones of their lane.
    cv_.wait(lk, [this] { return !ready_.empty() || (stopping_ && running_ == 0); });
    if (ready_.empty()) return;  // stopping, and nothing left to run
    Queued queued = std::move(ready_.front());
    ready_.pop_front();
    ++running_;
    lk.unlock();
    try {
      queued.job(connection);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[varning] en databasuppgift kastade ett undantag: %s\n", e.what());
    }
    queued.job = nullptr;  // its responder, if unanswered, settles the call now
    lk.lock();
    --running_;
    Lane& lane = lanes_[queued.lane];
    if (queued.access == Access::Write) {
      lane.writing = false;
    } else {
      --lane.reading;
    }
    size_t ready = release(queued.lane);
    // A pool that is stopping waits for its last running job: all are told.
    if (stopping_ && running_ == 0) cv_.notify_all();
    else if (ready > 0) {
      // This worker takes one of them itself on its next round.
      lk.unlock();
      wake(ready - 1);
      lk.lock();
    }
  }
}

}  // namespace vimra::db
