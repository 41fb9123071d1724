#include "utils/platform/locale.hpp"

#include <windows.h>

namespace talven::platform {

std::optional<std::string> user_locale() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  int n = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  if (n <= 1) return std::nullopt;
  std::string out;
  for (int i = 0; i < n - 1; ++i) out.push_back(static_cast<char>(name[i] < 128 ? name[i] : '?'));
  return out;
}

}  // namespace talven::platform
