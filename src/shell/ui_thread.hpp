#pragma once
// The shell's event-loop thread. The few commands that must run there (quit and three of the sign-in
// commands) are posted to it. In window mode it is the GTK main loop; in --serve mode a thread of its
// own that runs posted tasks one after another.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace talven {

class UiThread {
 public:
  virtual ~UiThread() = default;
  virtual void post(std::function<void()> task) = 0;
};

class DedicatedUiThread final : public UiThread {
 public:
  DedicatedUiThread();
  ~DedicatedUiThread() override;
  void post(std::function<void()> task) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace talven
