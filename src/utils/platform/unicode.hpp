#pragma once
// Unicode character classes for names typed by the user (the Fly.io app name of an own-account deploy):
// letters and digits of every script count, not only ASCII ones.
namespace talven::platform {

// True for letters and digits of any script (the system's Unicode tables).
[[nodiscard]] bool is_alphanumeric(char32_t c);

// The lower-case form of one character (simple case mapping); the character itself when it has none.
[[nodiscard]] char32_t to_lower(char32_t c);

}  // namespace talven::platform
