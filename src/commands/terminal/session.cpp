#include "commands/terminal/session.hpp"

#include <vector>

#include "commands/checkpoints/terminal_watch.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "types/json.hpp"

namespace talven::terminal {

namespace {

void read_output(const std::string& id, const std::shared_ptr<platform::PseudoTerminal>& pty, EventHub& events) {
  const std::string event = "pty-output-" + id;
  std::vector<std::uint8_t> buffer(kMaxOutputChunk);
  // Bytes, not text: a multi-byte character split between two reads, or output that is not UTF-8 at
  // all, reaches the terminal view exactly as the shell wrote it. The array is reused from one chunk to
  // the next (its elements stay numbers), so a busy terminal does not build and tear down thousands of
  // JSON values per event.
  Json payload = Json::array();
  auto& bytes = payload.get_ref<Json::array_t&>();
  bytes.reserve(kMaxOutputChunk);
  for (;;) {
    auto n = pty->read(buffer);
    if (!n || *n == 0) break;
    if (bytes.size() > *n) bytes.resize(*n);
    while (bytes.size() < *n) bytes.emplace_back(Json::number_unsigned_t{0});
    for (std::size_t i = 0; i < *n; ++i) bytes[i].get_ref<Json::number_unsigned_t&>() = buffer[i];
    events.emit(event, payload);
    checkpoints::note_terminal_output(id);
  }
  logging::get(log_target::kTerminal).debug("PTY reader thread exited for {}", id);
}

}  // namespace

PtySession::PtySession(std::string id, std::unique_ptr<platform::PseudoTerminal> pty, EventHub& events)
    : id_(std::move(id)), pty_(std::move(pty)) {
  reader_ = std::thread([id = id_, pty = pty_, &events] { read_output(id, pty, events); });
  try {
    writer_ = std::thread([this] { write_input(); });
  } catch (...) {
    pty_->stop_reading();
    reader_.join();
    throw;
  }
}

PtySession::~PtySession() { end(); }

std::expected<void, std::string> PtySession::queue_input(std::span<const std::uint8_t> bytes) {
  {
    std::lock_guard lock(input_mutex_);
    if (closing_) return std::unexpected(std::string("the terminal is closed"));
    if (queued_bytes_ + bytes.size() > kMaxQueuedInput) {
      return std::unexpected(std::string("the program in the terminal is not reading its input"));
    }
    input_.emplace_back(bytes.begin(), bytes.end());
    queued_bytes_ += bytes.size();
  }
  input_ready_.notify_one();
  return {};
}

void PtySession::write_input() {
  bool reported = false;
  for (;;) {
    std::vector<std::uint8_t> bytes;
    {
      std::unique_lock lock(input_mutex_);
      input_ready_.wait(lock, [&] { return closing_ || !input_.empty(); });
      if (closing_) return;
      bytes = std::move(input_.front());
      input_.pop_front();
    }
    auto written = pty_->write(bytes);
    if (written) written = pty_->flush();
    {
      std::lock_guard lock(input_mutex_);
      queued_bytes_ -= bytes.size();
    }
    // A shell that has exited cannot take input; said once, not for every keystroke after it.
    if (!written && !reported) {
      reported = true;
      logging::get(log_target::kTerminal).warn("Failed to write to PTY {}: {}", id_, written.error());
    }
  }
}

void PtySession::end() {
  std::call_once(ended_, [this] {
    {
      std::lock_guard lock(input_mutex_);
      closing_ = true;
      input_.clear();
    }
    input_ready_.notify_all();
    pty_->kill_tree();
    (void)pty_->kill();
    // Wakes the reader and a write that waits for the program to read.
    pty_->stop_reading();
    if (writer_.joinable()) writer_.join();
    if (reader_.joinable()) reader_.join();
    // The terminal itself is released with the session, once no command still holds it.
  });
}

}  // namespace talven::terminal
