#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talven {

struct CommandLine {
  bool serve = false;                              // --serve: no window
  bool print_commands = false;                     // --print-commands: print the command table as JSON, exit
  std::optional<std::uint16_t> port;               // --port N (0 or absent: any free port)
  std::optional<std::filesystem::path> ready_file; // --ready-file F
  std::vector<std::string> rest;                   // everything else (deep links), in order
};

// argv without the program name. Error: a usage message.
[[nodiscard]] std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args);

}  // namespace talven
