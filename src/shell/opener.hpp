#pragma once
// Opens a URL in the user's default browser (or mail client). Only http, https and mailto URLs are
// opened; the URL is passed as one argument, never through a shell. The program is the `opener` setting
// (TALVEN_OPENER, default xdg-open on Linux; empty on Windows: the system's own handler).
#include <expected>
#include <string>

#include "lib/settings.hpp"

namespace talven::shell {

// Error: why the URL was refused or could not be opened, e.g. "refusing to open `file:///etc/passwd`:
// only http, https and mailto links are opened" or "`xdg-open` exited with code 3".
[[nodiscard]] std::expected<void, std::string> open_url(const Settings& settings, const std::string& url);

// True for a well-formed absolute URL whose scheme is http, https or mailto (any letter case).
[[nodiscard]] bool is_openable_url(const std::string& url);

}  // namespace talven::shell
