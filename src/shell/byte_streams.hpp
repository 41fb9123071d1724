#pragma once
// Byte streams (terminal output, the events named "pty-output-{id}") beside the event hub. A WebSocket
// client that asks for bytes gets each chunk whole in one binary frame; the JSON clients get the same
// bytes as ordinary events through the hub, arrays of at most kMaxJsonBytesPerEvent numbers. Clients that
// take bytes acknowledge what they have consumed, and the stream's producer hears of it (and of a client
// that has gone) to pace itself. See docs/ipc.md.
//
// Process-wide like the terminal registry: the producers (terminal sessions) and the IPC server meet
// here. One mutex, held only to copy the subscriber list; everything is called outside it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

class EventHub;

// First byte of a binary frame carrying a byte event; then the name's length (one byte), the name, the
// bytes.
inline constexpr std::uint8_t kByteFrameKind = 1;
// The JSON form of a byte event carries at most this many bytes per event.
inline constexpr std::size_t kMaxJsonBytesPerEvent = 4096;

// Whether an event of this name is a byte stream (so a client that takes bytes skips its JSON form).
[[nodiscard]] bool is_byte_stream(std::string_view name);

// What the producer of a byte stream hears from the clients consuming it.
struct StreamAcks {
  // `client` has consumed `bytes` more of the stream.
  std::function<void(std::uint64_t client, std::uint64_t bytes)> acknowledged;
  // `client` is gone: it acknowledges nothing any more.
  std::function<void(std::uint64_t client)> gone;
};

class ByteStreams {
 public:
  // Called with the stream's name and its binary frame.
  using ByteListener = std::function<void(std::string_view name, const std::shared_ptr<const std::string>& frame)>;

  // Ends a registration when destroyed. A call already in progress on another thread may still finish
  // after that, so handlers must own what they touch.
  class Registration {
   public:
    Registration() = default;
    Registration(ByteStreams* owner, std::uint64_t id) : owner_(owner), id_(id) {}
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }
    void reset();
    // The client's id in acknowledgements (unique while registered); 0 when empty.
    [[nodiscard]] std::uint64_t id() const { return id_; }

   private:
    ByteStreams* owner_ = nullptr;
    std::uint64_t id_ = 0;
  };

  // A client of the IPC server: with `bytes`, it takes byte streams as binary frames; without, it needs
  // their JSON form (which is then produced).
  [[nodiscard]] Registration add_client(ByteListener bytes);
  // The producer of the stream `name`, until the registration ends.
  [[nodiscard]] Registration add_producer(std::string name, StreamAcks acks);

  // A chunk of the stream `name` (at most 255 bytes of name): whole to the clients that take bytes, and
  // as `name` events through `events` when a client needs the JSON form.
  void emit(EventHub& events, std::string_view name, std::span<const std::uint8_t> bytes);
  void acknowledge(std::string_view name, std::uint64_t client, std::uint64_t bytes);
  void client_gone(std::uint64_t client);

 private:
  struct Entry {
    std::uint64_t id = 0;
    bool json_client = false;
    std::shared_ptr<const ByteListener> bytes;
    std::string stream;
    std::shared_ptr<const StreamAcks> acks;
  };
  Registration add(Entry entry);
  void remove(std::uint64_t id);
  [[nodiscard]] std::shared_ptr<const std::vector<Entry>> snapshot();

  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::shared_ptr<const std::vector<Entry>> entries_ = std::make_shared<std::vector<Entry>>();
};

// The application's byte streams.
[[nodiscard]] ByteStreams& byte_streams();

}  // namespace talven
