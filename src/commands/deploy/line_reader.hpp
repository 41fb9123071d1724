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

// Reads the pipe to its end in 8 KiB reads, calling on_line for every line (text::LineSplitter: a line
// feed ends a line, a carriage return right before it is dropped, over-long lines come in pieces); bytes
// that are not valid UTF-8 become U+FFFD, so a stray byte never ends the reading. Error: the read's reason
// (the lines before it have been handed on).
[[nodiscard]] std::expected<void, std::string> read_lines(platform::PipeReader& reader, const LineHandler& on_line);

}  // namespace talven::deploy
