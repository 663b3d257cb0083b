/*
 * Runs tasks on threads that share one queue and its counters under a single mutex, starting
 * threads on demand and draining the queue at shutdown.
 */
#include "shell/task_pool.h"

#include <cstdio>
#include <exception>

namespace vimra::shell {

TaskPool::TaskPool(size_t max_threads) : max_threads_(max_threads ? max_threads : 1) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void TaskPool::submit(std::function<void()> task) {
  std::lock_guard lk(mu_);
  queue_.push_back(std::move(task));
  // A notified worker counts as idle until it wakes, so the whole queue is compared: one idle
  // worker and two queued tasks start another thread.
  if (idle_ >= queue_.size() || live_ >= max_threads_) {
    cv_.notify_one();
    return;
  }
  ++live_;
  threads_.emplace_back([this] { worker(); });
}

void TaskPool::worker() {
  std::unique_lock lk(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // Empty here means stopping; tasks still queued are run first.
    if (queue_.empty()) {
      --live_;
      return;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[varning] en bakgrundsuppgift kastade ett undantag: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "[varning] en bakgrundsuppgift kastade ett okänt undantag\n");
    }
    lk.lock();
  }
}

}  // namespace vimra::shell
