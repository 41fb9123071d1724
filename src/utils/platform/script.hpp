#pragma once
// The deploy script is the one place where the application hands a command line to an interpreter
// (Windows: cmd /C; POSIX: /bin/sh -c) instead of an argv array. This header gives the interpreter and the
// few text forms the script is built from; every value the caller interpolates must already be validated
// so that it holds no character either interpreter treats specially.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace talven::platform {

struct InterpreterCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
};

// The interpreter running `script` as one command line: cmd with "/C" and the script on Windows,
// /bin/sh with "-c" and the script elsewhere.
[[nodiscard]] InterpreterCommand script_interpreter(std::string script);

// A command printing `text` and a line end on standard output, exactly as written. Meant for fixed texts
// of the application: on Windows, '%', '!', '"' and line breaks cannot be printed reliably by echo and
// must not appear.
[[nodiscard]] std::string echo_command(std::string_view text);

// The two forms of echo_command, for both platforms (tested on Linux):
//   POSIX:   printf '%s\n' '<text with each ' written as '\''>'
//   Windows: echo <text with each of ^ & < > | ( ) preceded by ^>
[[nodiscard]] std::string posix_echo_command(std::string_view text);
[[nodiscard]] std::string windows_echo_command(std::string_view text);

// Joins commands so that each runs only when the one before it succeeded; the exit code is that of the
// first command that failed, or 0. The same "&&" works for both interpreters.
[[nodiscard]] std::string chain_commands(const std::vector<std::string>& commands);

}  // namespace talven::platform
