#pragma once
#include <string>

namespace talven::service {

// The desktop sign-in page: a form whose "Continue" button posts to /auth/desktop-login, which answers
// with a redirect to talven://auth?code=<one-time code>.
[[nodiscard]] const std::string& sign_in_page_html();

// What a browser gets after "Continue": the code itself with a copy button and the words to paste it
// into talven, and the same talven:// link followed at once. A browser that cannot hand the link to
// talven (no scheme handler, talven opened in a browser tab) still shows the person a code to paste.
[[nodiscard]] std::string sign_in_code_page_html(const std::string& deep_link, const std::string& code);

}  // namespace talven::service
