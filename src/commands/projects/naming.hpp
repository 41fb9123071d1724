#pragma once
// Project names and the slugs derived from them. The slug names the project folder and must be unique.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "types/errors.hpp"

namespace talven::projects {

inline constexpr std::size_t kMaxProjectNameChars = 50;

struct ProjectName {
  std::string name;  // trimmed display name
  std::string slug;
};

// Removes Unicode white space (not only ASCII) from both ends.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);

// The number of Unicode characters (code points) in UTF-8 text; a stray invalid byte counts as one.
[[nodiscard]] std::size_t count_unicode_chars(std::string_view text);

// ASCII letters lower-cased, ASCII digits kept, everything else (punctuation, space, any non-ASCII
// character) a separator; runs of separators become one hyphen and none is left at either end.
// "My Cool App!" -> "my-cool-app"; a name without ASCII letters or digits gives "".
[[nodiscard]] std::string slugify(std::string_view name);

// Trims the name and checks it: not empty, at most 50 characters, at least one ASCII letter or digit.
[[nodiscard]] std::expected<ProjectName, ProjectError> validate_project_name(std::string_view raw);

}  // namespace talven::projects
