#pragma once
// Building the command line CreateProcess takes on Windows. Platform-neutral text functions, compiled and
// tested on Linux too; only windows/process.cpp uses them at run time.
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace talven::platform {

// One argument quoted by the rules the Microsoft C run-time (and CommandLineToArgvW) use to split a
// command line, so the child's argv holds exactly `arg`: plain when it has no space, tab, newline or
// double quote (and is not empty); otherwise in double quotes, with each double quote escaped by a
// backslash and the backslashes before a double quote or the closing quote doubled.
[[nodiscard]] std::string quote_windows_argument(std::string_view arg);

// The whole command line: the program and every argument quoted and joined by single spaces.
//
// Batch files (.bat, .cmd, such as npm's command shims) are run by cmd.exe, which expands %VARIABLES%
// and treats quotes its own way whatever the quoting; an argument holding '%', '"', a line break or NUL
// could change what the batch file runs, so such arguments are refused with an error instead.
[[nodiscard]] std::expected<std::string, std::string> windows_command_line(std::string_view program,
                                                                           std::span<const std::string> args);

}  // namespace talven::platform
