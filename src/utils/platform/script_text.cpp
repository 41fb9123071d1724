#include "utils/platform/script.hpp"

namespace talven::platform {

std::string posix_echo_command(std::string_view text) {
  // printf rather than echo: some shells' echo turns backslash sequences into control characters.
  std::string out = "printf '%s\\n' '";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string windows_echo_command(std::string_view text) {
  std::string out = "echo ";
  for (char c : text) {
    switch (c) {
      case '^':
      case '&':
      case '<':
      case '>':
      case '|':
      case '(':
      case ')':
        out += '^';
        break;
      default:
        break;
    }
    out += c;
  }
  return out;
}

std::string chain_commands(const std::vector<std::string>& commands) {
  std::string out;
  for (const auto& command : commands) {
    if (!out.empty()) out += " && ";
    out += command;
  }
  return out;
}

}  // namespace talven::platform
