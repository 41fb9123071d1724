#pragma once
// A shell in a pseudo-terminal: Linux openpty with the shell as leader of a new session on the terminal's
// slave side; Windows ConPTY. The terminal module keeps one per session.
//
// Threads: one reader thread calls read() in a loop; write, resize and kill may be called from other
// threads at the same time (writes are serialised here). stop_reading() wakes a blocked read() so the
// reader can end before the terminal is destroyed.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "utils/platform/process.hpp"

namespace talven::platform {

struct PtyOptions {
  std::filesystem::path program;  // absolute, or a bare name found in the child's PATH
  std::vector<std::string> args;
  EnvOverrides env;
  std::optional<std::filesystem::path> cwd;
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
};

struct PtyStartError {
  enum class Step : std::uint8_t {
    Open,    // the terminal itself could not be created
    Spawn,   // the program could not be started in it
    Writer,  // no input handle
    Reader,  // no output handle
  };
  Step step;
  std::string reason;
};

class PseudoTerminal {
 public:
  virtual ~PseudoTerminal() = default;

  // Writes every byte to the terminal's input (the program reads them as typed keys).
  [[nodiscard]] virtual std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) = 0;
  // Makes written input visible to the program; a no-op where writes are not buffered.
  [[nodiscard]] virtual std::expected<void, std::string> flush() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> resize(std::uint16_t rows, std::uint16_t cols) = 0;
  // Blocks until output arrives: the number of bytes, or 0 at end of output (every program on the
  // terminal has ended, or stop_reading() was called).
  [[nodiscard]] virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer) = 0;
  virtual void stop_reading() = 0;
  // The program's process id, when known.
  [[nodiscard]] virtual std::optional<std::uint32_t> pid() const = 0;
  // Ends the program itself (not its descendants: see kill_tree).
  [[nodiscard]] virtual std::expected<void, std::string> kill() = 0;
  // Ends the program with all its descendants (kill_process_tree), never after the program has been
  // reaped, so a recycled process id is never hit.
  virtual void kill_tree() = 0;
};

// The user's shell for a terminal: $SHELL when set, absolute and valid UTF-8, else /bin/sh (Windows:
// COMSPEC when set and valid Unicode, else cmd.exe).
[[nodiscard]] std::filesystem::path default_shell();

[[nodiscard]] std::expected<std::unique_ptr<PseudoTerminal>, PtyStartError> start_pty(const PtyOptions& options);

}  // namespace talven::platform
