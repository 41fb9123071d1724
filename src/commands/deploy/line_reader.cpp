#include "commands/deploy/line_reader.hpp"

#include <array>

#include "utils/text/utf8.hpp"

namespace talven::deploy {

namespace {

void hand_on(std::string_view raw, const LineHandler& on_line) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  on_line(text::utf8_lossy(raw));
}

}  // namespace

void LineSplitter::feed(std::string_view bytes, const LineHandler& on_line) {
  for (;;) {
    auto end = bytes.find('\n');
    if (end == std::string_view::npos) break;
    if (pending_.empty()) {
      hand_on(bytes.substr(0, end), on_line);
    } else {
      pending_.append(bytes.substr(0, end));
      hand_on(pending_, on_line);
      pending_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
  pending_.append(bytes);
}

void LineSplitter::finish(const LineHandler& on_line) {
  if (pending_.empty()) return;
  hand_on(pending_, on_line);
  pending_.clear();
}

std::expected<void, std::string> read_lines(platform::PipeReader& reader, const LineHandler& on_line) {
  LineSplitter splitter;
  std::array<char, 8192> buffer{};
  for (;;) {
    auto n = reader.read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    splitter.feed(std::string_view(buffer.data(), *n), on_line);
  }
  splitter.finish(on_line);
  return {};
}

}  // namespace talven::deploy
