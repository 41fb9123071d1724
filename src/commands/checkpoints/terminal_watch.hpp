#pragma once
// Checkpoints for agents that run in a project's terminal. Such an agent has no "end of turn" the
// backend could see, so a turn counts as ended once the terminal has printed nothing for the quiet delay
// after printing something; if the project's files changed by then, they are committed as a checkpoint
// named after the last line the user typed into the terminal.
//
// One watcher thread serves every terminal; the terminal sessions report their output and input here
// and are forgotten when they end.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace talven::checkpoints {

// Starts watching the terminal `pty_id` opened in `project_dir`.
void watch_terminal(const std::string& pty_id, const std::filesystem::path& project_dir, const std::string& email,
                    std::chrono::milliseconds quiet_delay);
// The terminal printed something: its quiet period starts again.
void note_terminal_output(const std::string& pty_id);
// Bytes the user typed (or pasted) into the terminal; a finished line becomes the next checkpoint's name.
void note_terminal_input(const std::string& pty_id, std::span<const std::uint8_t> bytes);
// The terminal ended: no checkpoint is made for it any more.
void forget_terminal(const std::string& pty_id);

// The typed-line reader behind note_terminal_input, for tests: feeds bytes, returns the last finished
// non-empty line (control keys and escape sequences dropped, backspace applied) or "" when none finished.
class TypedLine {
 public:
  std::string feed(std::span<const std::uint8_t> bytes);

 private:
  enum class Escape : std::uint8_t { None, Start, Sequence };
  std::string line_;
  Escape escape_ = Escape::None;
};

}  // namespace talven::checkpoints
