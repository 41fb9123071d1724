#pragma once
// Records one chat turn in the session's history file while it streams: the user's message once the agent
// has it, the agent's output lines, and the end of the turn. Each entry is appended as one line and
// the file closed again, so a crash loses at most the entry being written.
//
// An assistant line stands for the whole reply so far, and the next one replaces it; only the last
// assistant line before any other line (or the end) can ever be shown, so an assistant line is held
// until the next line arrives instead of being written and replaced a thousand times.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::chat {

class TurnRecorder {
 public:
  // A recorder for the session's file under the project's chats; the file gets its "session" entry when
  // it is new. NotFound for ids not of the UUID form; ProcessError when the folder cannot be made.
  [[nodiscard]] static std::expected<std::unique_ptr<TurnRecorder>, ChatError> open(const AppContext& ctx,
                                                                                   std::string_view project_id,
                                                                                   std::string_view session_id,
                                                                                   std::string_view working_dir);

  void user(std::string_view text);
  // One non-blank standard-output line of the agent.
  void line(std::string_view text);
  void done(int exit_code, bool aborted);

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  explicit TurnRecorder(std::filesystem::path file) : file_(std::move(file)) {}
  void write(const std::string& entry);
  void write_pending();

  std::filesystem::path file_;
  std::string pending_assistant_;
  bool failed_ = false;
};

// The top-level "type" of a stream-json line: read from its start when the line begins with that member,
// as the agent's lines do, else by parsing the line. Empty when the line has none.
[[nodiscard]] std::string stream_line_type(std::string_view line);

}  // namespace talven::chat
