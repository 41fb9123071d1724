#pragma once
// The rule for recovery file names: they become file names inside the recovery folder, so nothing that
// could leave it or name something else ("..", separators, drive letters) may pass.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace talven::recovery {

inline constexpr std::size_t kMaxFileNameChars = 100;

// Checked in this order: empty, longer than 100 characters (Unicode scalar values), then the pattern
// ^[a-zA-Z0-9_-]+(\.[a-zA-Z0-9]+)?$. The error is the validation message shown to the UI.
[[nodiscard]] std::expected<void, std::string> validate_file_name(std::string_view name);

}  // namespace talven::recovery
