#include "commands/recovery/file_name.hpp"

namespace talven::recovery {

namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::size_t scalar_count(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++n;  // every byte but a continuation byte starts a character
  }
  return n;
}

// One or more of [a-zA-Z0-9_-], then optionally one dot and one or more of [a-zA-Z0-9], and nothing else.
bool matches_pattern(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size() && (ascii_alnum(name[i]) || name[i] == '_' || name[i] == '-')) ++i;
  if (i == 0) return false;
  if (i == name.size()) return true;
  if (name[i] != '.') return false;
  std::size_t ext = ++i;
  while (i < name.size() && ascii_alnum(name[i])) ++i;
  return i > ext && i == name.size();
}

}  // namespace

std::expected<void, std::string> validate_file_name(std::string_view name) {
  if (name.empty()) return std::unexpected(std::string("Filename cannot be empty"));
  if (scalar_count(name) > kMaxFileNameChars) return std::unexpected(std::string("Filename too long (max 100 characters)"));
  if (!matches_pattern(name)) {
    return std::unexpected(
        std::string("Invalid filename: only alphanumeric characters, dashes, underscores, and dots allowed"));
  }
  return {};
}

}  // namespace talven::recovery
