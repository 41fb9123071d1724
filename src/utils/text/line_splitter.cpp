#include "utils/text/line_splitter.hpp"

#include <algorithm>

namespace talven::text {

namespace {

void hand_on(std::string line, const LineSplitter::OnLine& on_line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  on_line(std::move(line));
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

LineSplitter::LineSplitter(std::size_t max_line_bytes) : max_(std::max<std::size_t>(max_line_bytes, 4)) {}

void LineSplitter::feed(std::string_view bytes, const OnLine& on_line) {
  while (!bytes.empty()) {
    auto end = bytes.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(bytes);
      cut_overlong(on_line);
      return;
    }
    pending_.append(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    cut_overlong(on_line);
    std::string line = std::move(pending_);
    pending_.clear();
    hand_on(std::move(line), on_line);
  }
}

void LineSplitter::finish(const OnLine& on_line) {
  if (pending_.empty()) return;
  std::string line = std::move(pending_);
  pending_.clear();
  hand_on(std::move(line), on_line);
}

void LineSplitter::cut_overlong(const OnLine& on_line) {
  // A carriage return at the very end may belong to a line feed still to come, so it is not counted.
  while (pending_.size() > max_ && !(pending_.size() == max_ + 1 && pending_.back() == '\r')) {
    std::size_t cut = max_;
    // Back to the start of a character that would be cut (at most three continuation bytes).
    std::size_t back = cut;
    while (back > cut - 3 && back > 0 && is_continuation(pending_[back])) --back;
    if (back > 0 && !is_continuation(pending_[back])) cut = back;
    on_line(pending_.substr(0, cut));
    pending_.erase(0, cut);
  }
}

}  // namespace talven::text
