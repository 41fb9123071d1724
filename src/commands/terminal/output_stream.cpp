#include "commands/terminal/output_stream.hpp"

#include <algorithm>

#include "commands/checkpoints/terminal_watch.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"

namespace talven::terminal {

namespace {
// One read of the terminal. Linux hands out at most about 4 KiB per read; a larger buffer costs nothing.
constexpr std::size_t kReadBytes = 16u << 10;
}  // namespace

struct OutputStream::State {
  State(std::string id, std::shared_ptr<platform::PseudoTerminal> pty, EventHub& events)
      : id(std::move(id)), event("pty-output-" + this->id), pty(std::move(pty)), events(events) {}

  const std::string id;
  const std::string event;
  const std::shared_ptr<platform::PseudoTerminal> pty;
  EventHub& events;

  std::mutex mutex;
  std::condition_variable changed;  // the batch, the pause or the stop changed
  std::vector<std::uint8_t> batch;
  std::chrono::steady_clock::time_point first_byte_at;
  bool reader_done = false;
  bool stopping = false;
  std::optional<std::uint64_t> consumer;
  std::uint64_t unacknowledged = 0;
  bool paused = false;

  void read() {
    std::vector<std::uint8_t> buffer(kReadBytes);
    for (;;) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping || (!paused && batch.size() < kMaxBatch); });
        if (stopping) break;
      }
      auto n = pty->read(buffer);
      if (!n || *n == 0) break;
      {
        std::lock_guard lock(mutex);
        if (batch.empty()) first_byte_at = std::chrono::steady_clock::now();
        batch.insert(batch.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
      }
      changed.notify_all();
      // The agent's quiet period (and so the turn's checkpoint) counts from the last output.
      checkpoints::note_terminal_output(id);
    }
    {
      std::lock_guard lock(mutex);
      reader_done = true;
    }
    changed.notify_all();
    logging::get(log_target::kTerminal).debug("PTY reader thread exited for {}", id);
  }

  void send() {
    std::vector<std::uint8_t> out;
    for (;;) {
      out.clear();
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping || reader_done || !batch.empty(); });
        if (stopping || batch.empty()) return;
        changed.wait_until(lock, first_byte_at + kCoalesce,
                           [&] { return stopping || reader_done || batch.size() >= kSendAtBytes; });
        if (stopping) return;
        out.swap(batch);
        if (consumer) {
          unacknowledged += out.size();
          if (unacknowledged > kHighWater) paused = true;
        }
      }
      changed.notify_all();  // the reader may be waiting for room in the batch
      byte_streams().emit(events, event, out);
    }
  }

  void acknowledged(std::uint64_t client, std::uint64_t bytes) {
    {
      std::lock_guard lock(mutex);
      if (consumer != client) {
        // A new consumer (the page reconnected, or another one took over): what was sent before it is
        // not counted against it.
        consumer = client;
        unacknowledged = 0;
      } else {
        unacknowledged -= std::min(bytes, unacknowledged);
      }
      if (!paused || unacknowledged >= kLowWater) return;
      paused = false;
    }
    changed.notify_all();
  }

  void gone(std::uint64_t client) {
    {
      std::lock_guard lock(mutex);
      if (consumer != client) return;
      consumer.reset();
      unacknowledged = 0;
      paused = false;
    }
    changed.notify_all();
  }
};

OutputStream::OutputStream(std::string id, std::shared_ptr<platform::PseudoTerminal> pty, EventHub& events)
    : state_(std::make_shared<State>(std::move(id), std::move(pty), events)) {
  StreamAcks acks;
  acks.acknowledged = [state = state_](std::uint64_t client, std::uint64_t bytes) { state->acknowledged(client, bytes); };
  acks.gone = [state = state_](std::uint64_t client) { state->gone(client); };
  acks_ = byte_streams().add_producer(state_->event, std::move(acks));
  reader_ = std::thread([state = state_] { state->read(); });
  try {
    sender_ = std::thread([state = state_] { state->send(); });
  } catch (...) {
    stop();
    throw;
  }
}

OutputStream::~OutputStream() { stop(); }

void OutputStream::stop() {
  acks_.reset();
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->pty->stop_reading();
  if (reader_.joinable()) reader_.join();
  if (sender_.joinable()) sender_.join();
}

}  // namespace talven::terminal
