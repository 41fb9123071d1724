#pragma once
#include <string>
#include <string_view>

namespace talven {

// Random UUID version 4 from the system's secure random source, lower-case hyphenated (8-4-4-4-12).
[[nodiscard]] std::string new_uuid_v4();

// True for the lower-case hyphenated form of any UUID.
[[nodiscard]] bool is_uuid_text(std::string_view text);

// 32 random bytes as 64 lower-case hex digits (the IPC token).
[[nodiscard]] std::string new_random_hex_token();

}  // namespace talven
