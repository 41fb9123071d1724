#include "utils/platform/unicode.hpp"

#include <initializer_list>
#include <locale.h>
#include <wctype.h>

namespace talven::platform {

namespace {

// The C library's UTF-8 locale carries the Unicode tables; the application's own locale may be plain "C",
// which knows ASCII only. Never freed: it is used until the process ends.
locale_t unicode_locale() {
  static locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    }
    return static_cast<locale_t>(nullptr);
  }();
  return loc;
}

bool ascii_alphanumeric(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

}  // namespace

bool is_alphanumeric(char32_t c) {
  locale_t loc = unicode_locale();
  if (loc == nullptr) return ascii_alphanumeric(c);
  return ::iswalnum_l(static_cast<wint_t>(c), loc) != 0;
}

char32_t to_lower(char32_t c) {
  locale_t loc = unicode_locale();
  if (loc == nullptr) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc));
}

}  // namespace talven::platform
