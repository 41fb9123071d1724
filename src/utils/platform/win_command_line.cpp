#include "utils/platform/win_command_line.hpp"

#include <algorithm>
#include <cctype>

namespace talven::platform {

namespace {

bool is_batch_file(std::string_view program) {
  auto dot = program.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(program.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".bat" || ext == ".cmd";
}

}  // namespace

std::string quote_windows_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::expected<std::string, std::string> windows_command_line(std::string_view program,
                                                             std::span<const std::string> args) {
  bool batch = is_batch_file(program);
  std::string line = quote_windows_argument(program);
  for (const auto& arg : args) {
    if (batch && arg.find_first_of(std::string_view("%\"\r\n\0", 5)) != std::string::npos) {
      return std::unexpected("argument cannot be passed safely to a batch file: " + arg);
    }
    line += ' ';
    line += quote_windows_argument(arg);
  }
  return line;
}

}  // namespace talven::platform
