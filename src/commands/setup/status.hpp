#pragma once
// setup-status.json in ToolsDir: which tools passed their check. One JSON object whose members are tool
// keys with the value true; a key is added once its tool is verified and only removed by deleting the
// file. A missing, unreadable or malformed file means no tool is verified.
#include <filesystem>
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

  [[nodiscard]] const Json& members() const { return members_; }

 private:
  Json members_ = Json::object();
};

}  // namespace talven::setup
