// The agent's stream-json output as it arrives on a pipe: split into lines by the one line splitter with
// a small line cap, in pieces of sizes the input chooses. Every byte reaches exactly one line, in order;
// no piece exceeds the cap; an over-long line is never cut inside a UTF-8 character; blank lines are the
// ones the chat drops.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/chat/lines.hpp"
#include "utils/text/line_splitter.hpp"
#include "utils/text/utf8.hpp"

using namespace talven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cap = 4 + data[0] % 60;
  const std::size_t step = 1 + data[1] % 17;
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  text::LineSplitter splitter(cap);
  const bool valid_input = text::is_valid_utf8(input);
  std::string joined;
  auto on_line = [&](std::string line) {
    if (line.size() > cap) std::abort();
    if (line.find('\n') != std::string::npos) std::abort();
    if (valid_input && !text::is_valid_utf8(line)) std::abort();
    (void)chat::is_blank(line);
    (void)text::utf8_lossy(line);
    joined += line;
  };
  for (std::size_t at = 0; at < input.size(); at += step) splitter.feed(input.substr(at, step), on_line);
  splitter.finish(on_line);
  // The lines hold the input without its line feeds (carriage returns aside: one before a line feed is
  // dropped, unless a cut separated them).
  std::string expected;
  for (char c : input) {
    if (c != '\n' && c != '\r') expected += c;
  }
  std::erase(joined, '\r');
  if (joined != expected) std::abort();
  return 0;
}
