#include "commands/deploy/line_reader.hpp"

#include <array>

#include "utils/text/line_splitter.hpp"
#include "utils/text/utf8.hpp"

namespace talven::deploy {

std::expected<void, std::string> read_lines(platform::PipeReader& reader, const LineHandler& on_line) {
  text::LineSplitter splitter;
  const text::LineSplitter::OnLine as_text = [&](std::string line) { on_line(text::utf8_lossy(line)); };
  std::array<char, 8192> buffer{};
  for (;;) {
    auto n = reader.read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    splitter.feed(std::string_view(buffer.data(), *n), as_text);
  }
  splitter.finish(as_text);
  return {};
}

}  // namespace talven::deploy
