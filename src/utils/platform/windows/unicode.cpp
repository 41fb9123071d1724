#include "utils/platform/unicode.hpp"

#include <cwctype>

namespace talven::platform {

// The C run-time classifies UTF-16 code units by the Unicode tables; characters beyond the Basic
// Multilingual Plane have no single code unit and count as neither letters nor digits.
bool is_alphanumeric(char32_t c) {
  if (c > 0xFFFF) return false;
  return std::iswalnum(static_cast<std::wint_t>(c)) != 0;
}

char32_t to_lower(char32_t c) {
  if (c > 0xFFFF) return c;
  return static_cast<char32_t>(std::towlower(static_cast<std::wint_t>(c)));
}

}  // namespace talven::platform
