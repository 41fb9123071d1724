#pragma once
// The application's deep links: URLs of the "talven" scheme that the browser hands to the executable
// after the account sign-in (talven://auth?code=...). On Linux they arrive as command-line arguments,
// either of this process (a cold start) or of a second launch that hands them over to this one.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types/json.hpp"

namespace talven::deep_links {

inline constexpr std::string_view kScheme = "talven";
// "talven://": 9 bytes.
inline constexpr std::string_view kPrefix = "talven://";

// The second-launch rule: an argument is passed on when it is longer than 8 bytes and starts with the
// scheme prefix. The bare 9-byte prefix qualifies; no 8-byte text does, not even "talven:/".
[[nodiscard]] bool is_forwarded_argument(std::string_view argument);

// The arguments that are deep-link URLs, in order: what the deep-link facility reports for a set of
// command-line arguments (a cold start's, or a later launch's handed over). The same prefix rule as for a
// second launch applies, then the text must parse as a URL, so "talven:/x" is never reported either way.
[[nodiscard]] std::vector<std::string> urls_in_arguments(std::span<const std::string> arguments);

// The payload of "deep-link://new-url": a JSON list of URL strings, each of which must parse as a URL.
// Anything else is refused as a whole.
[[nodiscard]] std::optional<std::vector<std::string>> parse_url_list(const Json& payload);

// A URL as log lines show it: the sign-in link carries a one-time code that trades for a session, and log
// files travel (bug reports, the page's console), so every query value and the fragment are hidden:
// "talven://auth?code=[redacted]". Parameter names, the host and the path stay, which is what a reader
// of the log needs to follow a link.
[[nodiscard]] std::string redact_for_log(std::string_view url);

// ["talven://auth?code=[redacted]","talven://b"] for log lines (each URL through redact_for_log).
[[nodiscard]] std::string format_url_list(std::span<const std::string> urls);

}  // namespace talven::deep_links
