#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace talven::text {

// `bytes` as valid UTF-8: every ill-formed sequence becomes U+FFFD, one replacement per maximal invalid
// subpart (the rule of the Unicode standard, which browsers and Rust's from_utf8_lossy follow too), so
// child output that is not valid UTF-8 can always be logged and sent as JSON text.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// A path as UTF-8 text, characters that are not valid Unicode replaced by U+FFFD (on Windows an unpaired
// surrogate in a file name; on Linux bytes that are not UTF-8).
[[nodiscard]] std::string path_to_utf8_lossy(const std::filesystem::path& path);

}  // namespace talven::text
