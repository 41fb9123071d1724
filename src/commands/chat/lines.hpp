#pragma once
// Which lines of a turn's output reach the UI (the lines themselves come from text::LineSplitter).
#include <string_view>

namespace talven::chat {

// True when the line holds nothing but white space: such lines are not sent to the UI.
[[nodiscard]] bool is_blank(std::string_view line);

}  // namespace talven::chat
