#include "commands/projects/naming.hpp"

#include <cstdint>

namespace talven::projects {

namespace {

struct Decoded {
  std::uint32_t code_point;
  std::size_t length;  // bytes consumed; 1 for an invalid byte
};

// One UTF-8 sequence at `pos`. Invalid input decodes as U+FFFD one byte at a time, so counting and
// trimming never stop early on bad bytes.
Decoded decode_at(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : 0;
  if (len == 0 || pos + len > s.size()) return {0xFFFD, 1};
  std::uint32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
  return {cp, len};
}

// The Unicode White_Space property.
bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = decode_at(text, begin);
    if (!is_unicode_space(d.code_point)) break;
    begin += d.length;
  }
  // Scan forward to find where the trailing run of white space starts.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    auto d = decode_at(text, pos);
    pos += d.length;
    if (!is_unicode_space(d.code_point)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_unicode_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += decode_at(text, pos).length) ++count;
  return count;
}

std::string slugify(std::string_view name) {
  std::string slug;
  bool pending_hyphen = false;
  for (char c : name) {
    // Bytes of multi-byte UTF-8 sequences are all >= 0x80, so each lands in the separator branch.
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool digit = c >= '0' && c <= '9';
    if (!lower && !upper && !digit) {
      pending_hyphen = true;
      continue;
    }
    if (pending_hyphen && !slug.empty()) slug += '-';
    pending_hyphen = false;
    slug += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return slug;
}

std::expected<ProjectName, ProjectError> validate_project_name(std::string_view raw) {
  std::string_view name = trim_unicode_whitespace(raw);
  if (name.empty()) return std::unexpected(ProjectError::ValidationError("Project name cannot be empty"));
  if (count_unicode_chars(name) > kMaxProjectNameChars) {
    return std::unexpected(ProjectError::ValidationError("Project name too long (max 50 characters)"));
  }
  std::string slug = slugify(name);
  if (slug.empty()) {
    return std::unexpected(
        ProjectError::ValidationError("Project name must contain at least one alphanumeric character"));
  }
  return ProjectName{std::string(name), std::move(slug)};
}

}  // namespace talven::projects
