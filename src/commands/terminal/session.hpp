#pragma once
// One open terminal: the shell in its pseudo-terminal and the thread that forwards its output as
// "pty-output-{id}" events (at most 4096 bytes each, as a JSON array of numbers).
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "shell/events.hpp"
#include "utils/platform/pty.hpp"

namespace talven::terminal {

inline constexpr std::size_t kMaxOutputChunk = 4096;

class PtySession {
 public:
  // Takes the started terminal and starts its output reader.
  PtySession(std::string id, std::unique_ptr<platform::PseudoTerminal> pty, EventHub& events);
  // Ends the session if end() was not called.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  [[nodiscard]] const std::string& id() const { return id_; }
  [[nodiscard]] platform::PseudoTerminal& pty() { return *pty_; }

  // The kill procedure: the shell's process tree (when its pid is known), then the shell itself; then the
  // reader is stopped and joined and the terminal released. Results of the kills are ignored (they log).
  // Safe to call more than once.
  void end();

 private:
  std::string id_;
  std::shared_ptr<platform::PseudoTerminal> pty_;
  std::thread reader_;
  std::once_flag ended_;
};

}  // namespace talven::terminal
