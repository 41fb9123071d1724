#pragma once
// SHA-256 digests (OpenSSL's libcrypto), as lower-case hexadecimal text.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace talven::hash {

[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// The digest of a file's contents, read in blocks. Error: the OS reason text.
[[nodiscard]] std::expected<std::string, std::string> sha256_hex_file(const std::filesystem::path& path);

// Whether two hexadecimal digests are the same, ignoring case and surrounding white space.
[[nodiscard]] bool same_digest(std::string_view a, std::string_view b);

}  // namespace talven::hash
