#pragma once
// Stops a writer in the middle of writing a file: the path is made a named pipe, and the test reads only
// the first bytes the writer sends, so the writer blocks with its file half written. Killing the writer
// then is a crash at exactly that point; what was read is what a real crash would have left on disk.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace talven::testing {

class StalledWrite {
 public:
  explicit StalledWrite(std::filesystem::path path);  // creates the named pipe; throws on failure
  ~StalledWrite();                                    // closes it and removes the pipe
  StalledWrite(const StalledWrite&) = delete;
  StalledWrite& operator=(const StalledWrite&) = delete;

  // Waits until a writer has opened the pipe and sent at least `min_bytes`, then stops reading, so the
  // writer stays blocked once the pipe's buffer is full. The bytes read, or none on time-out.
  std::optional<std::string> wait_for_partial(std::size_t min_bytes, std::chrono::milliseconds timeout);

  // Replaces the pipe with a regular file holding `bytes` (the file a crash would leave behind).
  void leave_file(const std::string& bytes);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace talven::testing
