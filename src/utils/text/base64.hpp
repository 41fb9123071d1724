#pragma once
#include <string>
#include <string_view>

namespace talven::text {

// Standard Base64 (RFC 4648 alphabet, with "=" padding).
[[nodiscard]] std::string base64_encode(std::string_view bytes);

}  // namespace talven::text
