#pragma once
// Splits a child's output stream into lines as the bytes arrive: the one splitter every stream reader
// uses (agent chat turns, deploy scripts). A line is the text between line feeds, with the line feed and
// a carriage return right before it removed and nothing else changed; a last line without a line feed is
// handed on by finish(). Bytes are passed through as they are: callers that need text make it valid
// UTF-8 themselves.
//
// A line is never held beyond `max_line_bytes`: a child that writes without line feeds cannot make the
// reader buffer without bound. An over-long line is handed on in pieces of at most that size, cut
// before a UTF-8 character that would not fit whole, so each piece stays readable text.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace talven::text {

class LineSplitter {
 public:
  using OnLine = std::function<void(std::string line)>;

  // Long enough for the largest single event an agent CLI prints (a whole file in a tool result).
  static constexpr std::size_t kDefaultMaxLineBytes = std::size_t{8} << 20;

  explicit LineSplitter(std::size_t max_line_bytes = kDefaultMaxLineBytes);

  // Feeds the next bytes; every line completed by them is handed over.
  void feed(std::string_view bytes, const OnLine& on_line);
  // End of stream: a last line without a line feed is handed over too.
  void finish(const OnLine& on_line);

 private:
  void cut_overlong(const OnLine& on_line);
  std::size_t max_;
  std::string pending_;
};

}  // namespace talven::text
