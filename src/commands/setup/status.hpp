#pragma once
// setup-status.json in ToolsDir: which tools passed their check. One JSON object whose members are tool
// keys with the value true; a key is added once its tool is verified and only removed by deleting the
// file. A missing, unreadable or malformed file means no tool is verified.
//
// One more member records that the user chose the tools already installed on the computer instead of
// the private toolchain: "local_tools", an object from tool key to the program's path, e.g.
//   {"local_tools": {"go": "/usr/bin/go", "claude": "/home/ana/.local/bin/claude"}}
// Files without it (every file written before the choice existed) read as before.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "commands/setup/tool_paths.hpp"
#include "types/json.hpp"

namespace talven::setup {

class SetupStatus {
 public:
  // Never fails: anything but an object of booleans reads as "nothing verified".
  [[nodiscard]] static SetupStatus read(const std::filesystem::path& tools_dir);

  [[nodiscard]] bool verified(std::string_view key) const;
  [[nodiscard]] bool all_verified() const;

  // Marks the key verified and writes the whole object over the file. A failed write is ignored: the
  // tool is then simply checked again on the next run.
  void record(const std::filesystem::path& tools_dir, std::string_view key);

  // The tools chosen from this computer, by tool key; empty when the private toolchain is in use.
  [[nodiscard]] std::map<std::string, std::filesystem::path> local_tools() const;
  // Records the choice of the computer's own tools (replacing an earlier one) and writes the file.
  [[nodiscard]] std::expected<void, std::string> choose_local_tools(
      const std::filesystem::path& tools_dir, const std::map<std::string, std::filesystem::path>& tools);

  [[nodiscard]] const Json& members() const { return members_; }

 private:
  Json members_ = Json::object();
};

}  // namespace talven::setup
