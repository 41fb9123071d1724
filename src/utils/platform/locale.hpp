#pragma once
#include <optional>
#include <string>

namespace talven::platform {

// The user's locale as a BCP-47 tag ("fr-FR"), or none when the system names none (the "C" locale).
[[nodiscard]] std::optional<std::string> user_locale();

}  // namespace talven::platform
