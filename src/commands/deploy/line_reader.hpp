#pragma once
// Child output as lines, the moment each line is complete: the deploy runner turns every line into one
// "deploy-log" event, so the UI shows output as it is produced.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "utils/platform/process.hpp"

namespace talven::deploy {

using LineHandler = std::function<void(std::string line)>;

// Splits a byte stream into lines. A line ends at a line feed; a carriage return right before it is
// dropped; bytes that are not valid UTF-8 become U+FFFD (so a stray byte never ends the reading).
// finish() hands on a last line that had no line feed.
class LineSplitter {
 public:
  void feed(std::string_view bytes, const LineHandler& on_line);
  void finish(const LineHandler& on_line);

 private:
  std::string pending_;
};

// Reads the pipe to its end in 8 KiB reads, calling on_line for every line. Error: the read's reason
// (the lines before it have been handed on).
[[nodiscard]] std::expected<void, std::string> read_lines(platform::PipeReader& reader, const LineHandler& on_line);

}  // namespace talven::deploy
