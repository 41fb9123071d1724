#pragma once
// The event hub: every event the backend emits goes through here to every listener (the IPC clients,
// and tests). Listeners are called synchronously on the emitting thread, so the events one thread emits
// reach each listener in emission order. The listener list is copied out under the lock and called
// outside it, so a listener may itself emit (the log sink does) without deadlock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "types/json.hpp"

namespace talven {

// One emission, as its listeners see it. It lives for one synchronous delivery on the emitting thread;
// its wire forms are made on first use, once for all clients, and only if some client wants them (a
// long agent turn's lines are large, and the page takes them in the binary form only).
class Event {
 public:
  Event(std::string_view name, const Json& payload, std::string_view target) : name(name), payload(payload), target(target) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  std::string_view name;
  const Json& payload;
  // Empty for a global emission; the window label ("main") for one addressed to that window.
  std::string_view target;

  // The wire form `{"event": name, "payload": payload}` (plus `"target"` when addressed).
  [[nodiscard]] const std::shared_ptr<const std::string>& frame() const;
  // For a line event, its binary form for the clients that take binary frames (see line_events.hpp);
  // null for every other event.
  [[nodiscard]] const std::shared_ptr<const std::string>& line_frame() const;

 private:
  mutable std::shared_ptr<const std::string> frame_;
  mutable std::shared_ptr<const std::string> line_frame_;
  mutable bool line_frame_made_ = false;
};

class EventHub {
 public:
  using Listener = std::function<void(const Event&)>;

  // Unsubscribes when destroyed. A call already in progress on another thread may still finish after
  // that, so a listener must own (or weakly reference) whatever it touches.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(EventHub* hub, std::uint64_t id) : hub_(hub), id_(id) {}
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset();

   private:
    EventHub* hub_ = nullptr;
    std::uint64_t id_ = 0;
  };

  [[nodiscard]] Subscription subscribe(Listener listener);

  // Emits to every listener. Never throws; a listener that throws is skipped.
  void emit(std::string_view name, const Json& payload);

  // An emission addressed to one window (by label). The window's page is one client among the others,
  // so it still reaches every listener; its frame carries `"target": "<label>"` so a page can tell it
  // from the global emission of the same event. See docs/ipc.md.
  void emit_to(std::string_view target, std::string_view name, const Json& payload);

 private:
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<const Listener> listener;
  };
  void unsubscribe(std::uint64_t id);
  void deliver(std::string_view target, std::string_view name, const Json& payload);

  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::shared_ptr<const std::vector<Entry>> listeners_ = std::make_shared<std::vector<Entry>>();
};

}  // namespace talven
