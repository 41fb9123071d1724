#pragma once
// The two deploy tools must be installed before a deploy: by setup (flyctl under HomeDir, ko in ToolsDir),
// or on the computer when the user chose its own tools.
#include <expected>
#include <filesystem>

#include "commands/setup/tool_paths.hpp"
#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::deploy {

// The flyctl in use, or "flyctl not installed. Please run setup first." when it is missing ("flyctl was
// not found on this computer. Install flyctl to deploy, then try again." with the computer's own tools).
[[nodiscard]] std::expected<std::filesystem::path, DeployError> require_flyctl(const AppContext& ctx);

struct DeployTools {
  setup::ToolRoots roots;
  std::filesystem::path flyctl;
  std::filesystem::path ko;
};

// Both tools, checked in that order: the flyctl text above, then "Failed to get app data dir: {}" or
// "ko not installed. Please run setup first." (its computer's-tools form as for flyctl).
[[nodiscard]] std::expected<DeployTools, DeployError> require_deploy_tools(const AppContext& ctx);

}  // namespace talven::deploy
