#pragma once
// Opens a URL in the user's default browser (or mail client). Only http, https and mailto URLs are
// opened; the URL is passed as one argument, never through a shell.
#include <expected>
#include <string>

#include "lib/settings.hpp"

namespace talven::shell {

[[nodiscard]] std::expected<void, std::string> open_url(const Settings& settings, const std::string& url);

}  // namespace talven::shell
