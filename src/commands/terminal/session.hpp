#pragma once
// One open terminal: the shell in its pseudo-terminal, its output stream "pty-output-{id}"
// (output_stream.hpp: batched, paced by the page's acknowledgements), and the thread that writes the
// page's keystrokes to it.
//
// Input is queued and written by the session's own writer thread, in the order it was queued: a
// write_pty call returns at once, so a program that stops reading its input never holds a command
// thread, and one terminal's keystrokes never overtake each other on different threads.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "commands/terminal/output_stream.hpp"
#include "shell/events.hpp"
#include "utils/platform/pty.hpp"

namespace talven::terminal {

// Input waiting for a program that does not read it is capped; more is refused rather than buffered.
inline constexpr std::size_t kMaxQueuedInput = std::size_t{1} << 20;

class PtySession {
 public:
  // Takes the started terminal and starts its output reader and input writer.
  PtySession(std::string id, std::unique_ptr<platform::PseudoTerminal> pty, EventHub& events);
  // Ends the session if end() was not called.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  [[nodiscard]] const std::string& id() const { return id_; }
  [[nodiscard]] platform::PseudoTerminal& pty() { return *pty_; }

  // Queues bytes for the terminal's input; never waits for the program to read them. Error when the
  // session has ended, or when more than kMaxQueuedInput bytes are already waiting.
  [[nodiscard]] std::expected<void, std::string> queue_input(std::span<const std::uint8_t> bytes);

  // The kill procedure: the shell's process tree (when its pid is known), then the shell itself; then the
  // reader and the writer are stopped and joined and the terminal released. Results of the kills are
  // ignored (they log). Safe to call more than once.
  void end();

 private:
  void write_input();

  std::string id_;
  std::shared_ptr<platform::PseudoTerminal> pty_;
  std::unique_ptr<OutputStream> output_;

  std::mutex input_mutex_;
  std::condition_variable input_ready_;
  std::deque<std::vector<std::uint8_t>> input_;
  std::size_t queued_bytes_ = 0;
  bool closing_ = false;
  std::thread writer_;

  std::once_flag ended_;
};

}  // namespace talven::terminal
