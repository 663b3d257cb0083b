// A pool of connections to one database file, each with a worker thread of
// its own.
//
// The page's statements never run on the event-loop thread: the service hands
// each one to the pool, and a free worker runs it on its connection and
// answers from there.
//
// Each job belongs to a lane (the service uses the calling window's label),
// and the jobs of one lane start in the order they were submitted: a job
// starts only once every earlier job of its lane has finished, except that
// reads that follow each other may run side by side. So a page that sends a
// write and, without waiting, a read sees its own write, while the pages of
// different windows still run in parallel. SQLite serialises the writes of
// different lanes (the file is in WAL mode, so reads go on while one
// connection writes).
//
// Beside the workers the pool has one more connection, for quick reads on the
// event loop (read_now): a read that the lane lets start at once runs there
// and then, without a thread to wake on the way there or back. It writes
// nothing, waits for no lock and is ended after a fraction of a millisecond
// (Connection::serve_quick_reads), so the loop is never held up for longer;
// the caller then hands the read to a worker as any other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "db/connection.h"
#include "db/migrations.h"

namespace vimra::db {

// How long a quick read may run on the event loop before it is ended and
// handed to a worker.
inline constexpr std::chrono::microseconds kQuickReadBudget{1000};

class Pool {
 public:
  using Job = std::function<void(Connection&)>;
  enum class Access { Read, Write };

  // Opens `file` (creating it when missing), brings it up to `migrations` on
  // the first connection, then opens the others, each with `time_limit` for
  // its guarded statements, and the quick-read connection with
  // `quick_read_budget`. Runs on the calling thread. When it fails, a file
  // that it created itself is removed again, with its journal files.
  static Result<std::unique_ptr<Pool>> open(const std::filesystem::path& file, std::vector<Migration> migrations,
                                            size_t connections,
                                            std::chrono::milliseconds time_limit = kStatementTimeLimit,
                                            std::chrono::microseconds quick_read_budget = kQuickReadBudget);

  // Runs what is queued, then ends the workers and closes the connections.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues `job` in `lane`; it runs on a free connection once its turn in
  // the lane has come. Safe from any thread.
  void submit(const std::string& lane, Access access, Job job);

  // Runs `read` here and now on the quick-read connection when the lane lets
  // a read start at once (no write of the lane running or waiting), counted
  // as one of the lane's reads while it runs; false, with nothing run, when
  // it does not. One thread only (the event loop's).
  bool read_now(const std::string& lane, const Job& read);

  size_t size() const { return workers_.size(); }

 private:
  struct Queued {
    std::string lane;
    Access access;
    Job job;
  };
  struct Lane {
    std::deque<Queued> waiting;  // in submission order, not yet started
    size_t reading = 0;          // reads started and not finished
    bool writing = false;        // a write started and not finished
  };

  Pool() = default;
  void work(Connection& connection);
  // Moves what may start now from the head of `lane` to the ready queue and
  // answers how many it moved. Called with mu_ held.
  size_t release(const std::string& lane);
  // Wakes a worker for each of `ready` jobs just queued.
  void wake(size_t ready);

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Lane> lanes_;
  std::deque<Queued> ready_;
  size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<std::thread> workers_;
  std::unique_ptr<Connection> quick_;  // the event loop's, for read_now
};

}  // namespace vimra::db
