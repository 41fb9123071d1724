#pragma once
// The UI thread of window mode: tasks posted from any thread run one at a time, in order, on the GLib
// main loop that GTK runs on the main thread.
#include <functional>
#include <memory>

#include "shell/ui_thread.hpp"

namespace talven::shell::gtk {

class GtkUiThread final : public UiThread {
 public:
  GtkUiThread();
  // Tasks still queued are dropped; later posts are ignored.
  ~GtkUiThread() override;
  GtkUiThread(const GtkUiThread&) = delete;
  GtkUiThread& operator=(const GtkUiThread&) = delete;

  void post(std::function<void()> task) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace talven::shell::gtk
