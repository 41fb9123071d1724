#include "commands/terminal/session.hpp"

#include <vector>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"

namespace talven::terminal {

PtySession::PtySession(std::string id, std::unique_ptr<platform::PseudoTerminal> pty, EventHub& events)
    : id_(std::move(id)), pty_(std::move(pty)) {
  output_ = std::make_unique<OutputStream>(id_, pty_, events);
  writer_ = std::thread([this] { write_input(); });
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
    output_->stop();
    // The terminal itself is released with the session, once no command still holds it.
  });
}

}  // namespace talven::terminal
