#pragma once
// The runtime that command tasks run on. It grows a thread whenever a task arrives and no thread is idle
// (up to a cap), so two slow commands never wait for each other; idle threads retire after a while.
// Commands block freely (child processes, file copies, HTTP), so this pool is both the task runtime
// and the blocking pool.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace talven::runtime {

class TaskPool {
 public:
  explicit TaskPool(std::size_t max_threads = 256,
                    std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues the task. Tasks must not throw; one that does is dropped.
  void post(std::function<void()> task);

  // Stops accepting tasks, lets queued ones finish and joins the threads.
  void shutdown();

  [[nodiscard]] std::size_t thread_count() const;

 private:
  void worker();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_exited_;
  std::deque<std::function<void()>> queue_;
  std::size_t max_threads_;
  std::chrono::milliseconds idle_timeout_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace talven::runtime
