#include "utils/platform/locale.hpp"

#include <cstdlib>

namespace talven::platform {

std::optional<std::string> user_locale() {
  // The precedence the C library uses for messages: LC_ALL, then LC_MESSAGES, then LANG.
  const char* raw = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      raw = v;
      break;
    }
  }
  if (raw == nullptr) return std::nullopt;
  std::string value(raw);
  // "fr_FR.UTF-8@euro" -> "fr_FR"
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
  for (auto& c : value) {
    if (c == '_') c = '-';
  }
  return value;
}

}  // namespace talven::platform
