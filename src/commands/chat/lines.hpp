#pragma once
// Splits a child's output stream into lines for the chat events. A line is the text between line feeds,
// with the line feed and a carriage return just before it removed and nothing else changed: leading
// spaces are part of the agent's output and stay.
#include <functional>
#include <string>
#include <string_view>

namespace talven::chat {

class LineSplitter {
 public:
  using OnLine = std::function<void(std::string line)>;
  explicit LineSplitter(OnLine on_line) : on_line_(std::move(on_line)) {}

  // Feeds the next bytes; every line completed by them is handed over.
  void feed(std::string_view bytes);
  // End of stream: a last line without a line feed is handed over too.
  void finish();

 private:
  void emit(std::string line);
  OnLine on_line_;
  std::string pending_;
};

// True when the line holds nothing but white space: such lines are not sent to the UI.
[[nodiscard]] bool is_blank(std::string_view line);

}  // namespace talven::chat
