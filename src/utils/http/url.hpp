#pragma once
#include <string>
#include <string_view>

namespace talven::http {

// Percent-encodes text for use as one path segment: every byte but the unreserved characters
// (letters, digits, "-", ".", "_", "~") becomes %XX, so "/", "?", "#" and "%" inside an id cannot
// change which resource is addressed. A segment made only of dots is encoded entirely, because "." and
// ".." would otherwise be folded away by URL normalisation and move the request to another path.
[[nodiscard]] std::string encode_path_segment(std::string_view segment);

// Reverses percent-encoding ("%2F" -> "/"). Text with a malformed escape is returned as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace talven::http
