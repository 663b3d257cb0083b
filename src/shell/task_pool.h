// Worker threads for work that may wait (network, the user, files).
//
// A submitted task runs on an idle worker; when none is idle a new worker is
// started, up to a cap, so a task that waits for minutes never holds up the
// ones after it. Workers stay until the pool ends: the pool grows to the
// largest number of tasks that ever ran at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>
#include <thread>

namespace vimra::shell {

class TaskPool {
 public:
  explicit TaskPool(size_t max_threads = 64);
  ~TaskPool();  // finishes queued tasks, then joins
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> task);

 private:
  void worker();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  size_t live_ = 0;
  size_t max_threads_;
  bool stopping_ = false;
};

}  // namespace vimra::shell
