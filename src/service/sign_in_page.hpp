#pragma once
#include <string>

namespace talven::service {

// The desktop sign-in page: a form whose "Continue" button posts to /auth/desktop-login, which answers
// with a redirect to talven://auth?code=<one-time code>.
[[nodiscard]] const std::string& sign_in_page_html();

}  // namespace talven::service
