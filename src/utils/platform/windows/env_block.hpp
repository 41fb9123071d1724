#pragma once
// The environment block CreateProcessW takes, built from the application's environment with overrides.
#include <optional>
#include <string>

#include "utils/platform/process.hpp"

namespace talven::platform::win {

// Sorted (case-insensitively, as Windows expects), double-NUL-terminated UTF-16 "NAME=value" entries.
// refresh_from_registry: first overlay the current system and user variables from the registry (what a
// freshly opened console would see), for terminal shells.
[[nodiscard]] std::wstring environment_block(const EnvOverrides& overrides, bool refresh_from_registry);

// The value the child's PATH will have: the override when `overrides` sets one, else the application's.
[[nodiscard]] std::optional<std::wstring> child_path(const EnvOverrides& overrides);

}  // namespace talven::platform::win
