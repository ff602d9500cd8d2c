#pragma once
// A fixed set of worker threads running queued tasks; each command call is one task.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ferrant::lib {

class TaskPool {
 public:
  /// Starts `threads` workers (at least one).
  explicit TaskPool(unsigned threads);
  /// Runs what is queued, then joins the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  /// Queues a task; tasks run in any order and at the same time on different workers.
  void submit(std::function<void()> task);

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ferrant::lib
