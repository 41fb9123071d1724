#pragma once
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace talven {

using SysNanos = std::chrono::sys_time<std::chrono::nanoseconds>;

// UTC RFC 3339 text: date, "T", time, a fraction only when it is not zero (3 digits for whole
// milliseconds, else 6 for whole microseconds, else 9), then "+00:00". Example:
// "2026-01-31T14:05:09.120+00:00".
[[nodiscard]] std::string format_rfc3339_utc(SysNanos t);
[[nodiscard]] std::string now_rfc3339_utc();

// Parses RFC 3339 date-times: "T", "t" or a space between date and time, any number of fraction
// digits (beyond nanoseconds truncated), "Z", "z" or a "+HH:MM"/"-HH:MM" offset. Instants before 1677 or
// after 2262 (beyond a nanosecond time point) come back as SysNanos::min() or SysNanos::max().
[[nodiscard]] std::expected<SysNanos, std::string> parse_rfc3339(std::string_view text);

}  // namespace talven
