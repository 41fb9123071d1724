#pragma once
// Reading the output of the Windows tools the kill helpers run (netstat, wmic or its PowerShell
// stand-in) and writing the WQL filters they are given. Platform-neutral text functions, tested on Linux
// with fixture text; windows/kill.cpp uses them at run time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talven::platform {

// A process id column: trimmed, one leading '+' allowed, then decimal digits that fit 32 bits.
[[nodiscard]] std::optional<std::uint32_t> parse_pid_text(std::string_view text);

// From `netstat -ano`: the pid (last column) of every line that contains "LISTENING" and whose local
// address (second column: 0.0.0.0:3100, [::]:3100) ends in ':' and exactly the port, in output order.
// A process listening on IPv4 and IPv6 appears twice.
[[nodiscard]] std::vector<std::uint32_t> parse_netstat_listening_pids(std::string_view output, std::uint16_t port);

// From `wmic ... get ProcessId /format:list` (or the same "ProcessId=N" lines from PowerShell): every
// line that starts with "ProcessId=" followed by a pid; other lines are skipped.
[[nodiscard]] std::vector<std::uint32_t> parse_wmic_process_ids(std::string_view output);

// Text as the inside of a WQL LIKE pattern matching it literally: backslashes and quotes escaped for the
// string literal, and LIKE's own wildcards ('%', '_', '[') put in brackets, so no folder name can change
// the query.
[[nodiscard]] std::string escape_wql_like(std::string_view text);

// The filter "<property> like '<folder>\%'" selecting paths inside `folder` (a Windows path; trailing
// separators are ignored). Inside means below it: C:\p\shop never selects C:\p\shop-2.
[[nodiscard]] std::string wql_folder_filter(std::string_view property, std::string_view folder);

}  // namespace talven::platform
