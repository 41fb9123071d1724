#pragma once
#include <string>
#include <string_view>

namespace talven::http {

// The standard reason phrase of a status code ("Bad Request" for 400), or empty for codes without one.
[[nodiscard]] std::string_view reason_phrase(int status);

// "400 Bad Request"; the number alone for codes without a standard phrase.
[[nodiscard]] std::string status_text(int status);

}  // namespace talven::http
