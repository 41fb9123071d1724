#include "shell/gtk/gtk_ui_thread.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace talven::shell::gtk {

struct GtkUiThread::State {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool scheduled = false;
  bool stopped = false;
};

namespace {

using StateRef = std::shared_ptr<GtkUiThread::State>;

// One task per idle dispatch, so window events and redraws interleave with a burst of posted tasks.
gboolean run_next(gpointer data) {
  auto& state = *static_cast<StateRef*>(data);
  std::function<void()> task;
  bool more = false;
  {
    std::lock_guard lock(state->mutex);
    if (state->stopped || state->queue.empty()) {
      state->scheduled = false;
      return G_SOURCE_REMOVE;
    }
    task = std::move(state->queue.front());
    state->queue.pop_front();
    more = !state->queue.empty();
    if (!more) state->scheduled = false;
  }
  try {
    task();
  } catch (...) {
    // A task reports its own failures; one that throws must not take the event loop down.
  }
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void drop_ref(gpointer data) { delete static_cast<StateRef*>(data); }

}  // namespace

GtkUiThread::GtkUiThread() : state_(std::make_shared<State>()) {}

GtkUiThread::~GtkUiThread() {
  std::lock_guard lock(state_->mutex);
  state_->stopped = true;
  state_->queue.clear();
}

void GtkUiThread::post(std::function<void()> task) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) return;
  state_->queue.push_back(std::move(task));
  if (!state_->scheduled) {
    state_->scheduled = true;
    // g_idle_add_full is safe from any thread and wakes the main context.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_next, new StateRef(state_), drop_ref);
  }
}

}  // namespace talven::shell::gtk
