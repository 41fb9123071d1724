#include "commands/chat/lines.hpp"

namespace talven::chat {

bool is_blank(std::string_view line) {
  // White space in the Unicode sense for the ASCII range and the common non-ASCII spaces; anything else
  // (a JSON event, a word of text) makes the line worth sending.
  std::size_t i = 0;
  while (i < line.size()) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++i;
      continue;
    }
    auto at = [&](std::size_t k) { return k < line.size() ? static_cast<unsigned char>(line[k]) : 0; };
    if (c == 0xC2 && (at(i + 1) == 0x85 || at(i + 1) == 0xA0)) {  // NEL, NO-BREAK SPACE
      i += 2;
      continue;
    }
    if (c == 0xE1 && at(i + 1) == 0x9A && at(i + 2) == 0x80) {  // OGHAM SPACE MARK
      i += 3;
      continue;
    }
    if (c == 0xE2 && at(i + 1) == 0x80 &&
        ((at(i + 2) >= 0x80 && at(i + 2) <= 0x8A) || at(i + 2) == 0xA8 || at(i + 2) == 0xA9 || at(i + 2) == 0xAF)) {
      i += 3;  // EN QUAD .. HAIR SPACE, LINE/PARAGRAPH SEPARATOR, NARROW NO-BREAK SPACE
      continue;
    }
    if (c == 0xE2 && at(i + 1) == 0x81 && at(i + 2) == 0x9F) {  // MEDIUM MATHEMATICAL SPACE
      i += 3;
      continue;
    }
    if (c == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) {  // IDEOGRAPHIC SPACE
      i += 3;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace talven::chat
