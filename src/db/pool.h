// A pool of connections to one database file, each with a worker thread of
// its own.
//
// The page's statements never run on the event-loop thread: the service hands
// each one to the pool, and the first free worker runs it on its connection
// and answers from there. Statements sent without waiting for each other may
// therefore run side by side on different connections; SQLite serialises the
// writes (the file is in WAL mode, so reads go on while one connection
// writes).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/result.h"
#include "db/connection.h"
#include "db/migrations.h"

namespace vimra::db {

class Pool {
 public:
  using Job = std::function<void(Connection&)>;

  // Opens `file` (creating it when missing), brings it up to `migrations` on
  // the first connection, then opens the others. Runs on the calling thread.
  static Result<std::unique_ptr<Pool>> open(const std::filesystem::path& file, std::vector<Migration> migrations,
                                            size_t connections);

  // Runs what is queued, then ends the workers and closes the connections.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues `job` for the first free connection. Safe from any thread.
  void submit(Job job);

  size_t size() const { return workers_.size(); }

 private:
  Pool() = default;
  void work(Connection& connection);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<std::thread> workers_;
};

}  // namespace vimra::db
