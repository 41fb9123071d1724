#pragma once
// The event hub: every event the backend emits goes through here to every listener (the IPC clients,
// and tests). Listeners are called synchronously on the emitting thread, so the events one thread emits
// reach each listener in emission order. The listener list is copied out under the lock and called
// outside it, so a listener may itself emit (the log sink does) without deadlock.
//
// Byte streams (terminal output) have a second form: a listener that takes bytes gets each chunk whole,
// with its binary frame; the others get the same bytes as JSON events. Clients that take bytes may
// acknowledge what they have consumed, and the stream's producer hears of it (and of a client that has
// gone) to pace itself. See docs/ipc.md.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types/json.hpp"

namespace talven {

struct Event {
  std::string_view name;
  const Json& payload;
  // The wire form `{"event": name, "payload": payload}` (plus `"target"` when addressed), serialised
  // once for all clients.
  const std::shared_ptr<const std::string>& frame;
  // Empty for a global emission; the window label ("main") for one addressed to that window.
  std::string_view target = {};
};

// One chunk of a byte stream, as a listener that takes bytes sees it.
struct ByteEvent {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
  // The binary wire form (see kByteFrameKind), built once for all clients.
  const std::shared_ptr<const std::string>& frame;
};

// First byte of a binary frame carrying a byte event; then the name's length (one byte), the name, the
// bytes.
inline constexpr std::uint8_t kByteFrameKind = 1;
// The JSON form of a byte event carries at most this many bytes per event.
inline constexpr std::size_t kMaxJsonBytesPerEvent = 4096;

// What the producer of a byte stream hears from the clients consuming it. Client ids are the clients'
// subscription ids.
struct StreamAcks {
  // `client` has consumed `bytes` more of the stream.
  std::function<void(std::uint64_t client, std::uint64_t bytes)> acknowledged;
  // `client` is gone: it acknowledges nothing any more.
  std::function<void(std::uint64_t client)> gone;
};

class EventHub {
 public:
  using Listener = std::function<void(const Event&)>;
  using ByteListener = std::function<void(const ByteEvent&)>;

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
    // Unique per hub while subscribed; a client's id in acknowledgements. 0 when empty.
    [[nodiscard]] std::uint64_t id() const { return id_; }

   private:
    EventHub* hub_ = nullptr;
    std::uint64_t id_ = 0;
  };

  // With `bytes`, byte events reach that listener (whole, once) instead of `listener` (as JSON events).
  [[nodiscard]] Subscription subscribe(Listener listener, ByteListener bytes = {});

  // A producer of the byte stream `name` hears acknowledgements through `acks` until the subscription
  // ends. One producer per name; the handlers run on the acknowledging client's thread.
  [[nodiscard]] Subscription on_acknowledge(std::string name, StreamAcks acks);
  // From the IPC server: `client` has consumed `bytes` more of the stream `name`.
  void acknowledge(std::string_view name, std::uint64_t client, std::uint64_t bytes);
  // From the IPC server: `client` has disconnected.
  void client_gone(std::uint64_t client);

  // Emits to every listener. Never throws; a listener that throws is skipped.
  void emit(std::string_view name, const Json& payload);

  // An emission addressed to one window (by label). The window's page is one client among the others,
  // so it still reaches every listener; its frame carries `"target": "<label>"` so a page can tell it
  // from the global emission of the same event. See docs/ipc.md.
  void emit_to(std::string_view target, std::string_view name, const Json& payload);

  // A chunk of the byte stream `name` (at most 255 bytes of name). Byte listeners get it whole in one
  // call; the others get it as `name` events whose payload is an array of numbers 0-255, at most
  // kMaxJsonBytesPerEvent each, in order.
  void emit_bytes(std::string_view name, std::span<const std::uint8_t> bytes);

 private:
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<const Listener> listener;
    std::shared_ptr<const ByteListener> bytes;
    // A producer's acknowledgement handlers, with its stream's name.
    std::string stream;
    std::shared_ptr<const StreamAcks> acks;
  };
  [[nodiscard]] Subscription add(Entry entry);
  [[nodiscard]] std::shared_ptr<const std::vector<Entry>> snapshot();
  void unsubscribe(std::uint64_t id);
  // `json_only`: the JSON form of a byte event, skipped by listeners that took the bytes.
  void deliver(std::string_view target, std::string_view name, const Json& payload, bool json_only = false);

  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::shared_ptr<const std::vector<Entry>> listeners_ = std::make_shared<std::vector<Entry>>();
};

}  // namespace talven
