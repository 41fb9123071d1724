#include "commands/deploy/app_name.hpp"

#include <vector>

#include "utils/platform/unicode.hpp"
#include "utils/text/utf8.hpp"

namespace talven::deploy {

namespace {

// Code points of well-formed UTF-8 (utf8_lossy makes any input so).
std::u32string decode(std::string_view utf8) {
  std::u32string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

void encode(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool name_character(char32_t c) { return c == U'-' || platform::is_alphanumeric(c); }

}  // namespace

std::string normalise_fly_app_name(std::string_view name) {
  std::u32string chars = decode(text::utf8_lossy(name));
  for (char32_t& c : chars) {
    c = platform::to_lower(c);
    if (!name_character(c)) c = U'-';
  }
  std::size_t first = chars.find_first_not_of(U'-');
  if (first == std::u32string::npos) return {};
  std::size_t last = chars.find_last_not_of(U'-');
  std::string out;
  for (std::size_t i = first; i <= last; ++i) encode(out, chars[i]);
  return out;
}

bool is_valid_app_name(std::string_view name) {
  if (name.empty() || name.front() == '-' || !text::is_valid_utf8(name)) return false;
  for (char32_t c : decode(name)) {
    if (!name_character(c)) return false;
  }
  return true;
}

}  // namespace talven::deploy
