#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace talven::http {

// The charset parameter of a Content-Type value, lower-cased and unquoted ("text/html; charset=UTF-8"
// -> "utf-8"), or none.
[[nodiscard]] std::optional<std::string> charset_of(std::string_view content_type);

// Body bytes as UTF-8 text. ISO-8859-1 (and its aliases, including US-ASCII and windows-1252, read as
// Latin-1) is converted; everything else is read as UTF-8, with invalid sequences replaced by U+FFFD.
[[nodiscard]] std::string decode_text(std::string_view bytes, std::optional<std::string_view> charset);

}  // namespace talven::http
