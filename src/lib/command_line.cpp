#include "lib/command_line.hpp"

#include <charconv>

namespace talven {

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args) {
  CommandLine cl;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--serve") {
      cl.serve = true;
    } else if (a == "--print-commands") {
      cl.print_commands = true;
    } else if (a == "--port" || a.starts_with("--port=")) {
      std::string value;
      if (a == "--port") {
        if (i + 1 >= args.size()) return std::unexpected(std::string("--port needs a number"));
        value = args[++i];
      } else {
        value = a.substr(7);
      }
      unsigned v = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec != std::errc() || end != value.data() + value.size() || v > 65535) {
        return std::unexpected("--port needs a number from 0 to 65535, got \"" + value + "\"");
      }
      cl.port = static_cast<std::uint16_t>(v);
    } else if (a == "--ready-file" || a.starts_with("--ready-file=")) {
      if (a == "--ready-file") {
        if (i + 1 >= args.size()) return std::unexpected(std::string("--ready-file needs a path"));
        cl.ready_file = args[++i];
      } else {
        cl.ready_file = a.substr(13);
      }
    } else {
      cl.rest.push_back(a);
    }
  }
  return cl;
}

}  // namespace talven
