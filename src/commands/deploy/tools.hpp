#pragma once
// The two deploy tools must be installed by setup before a deploy: flyctl under HomeDir, ko in ToolsDir.
#include <expected>
#include <filesystem>

#include "commands/setup/tool_paths.hpp"
#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::deploy {

// flyctl_binary, or "flyctl not installed. Please run setup first." when it is missing.
[[nodiscard]] std::expected<std::filesystem::path, DeployError> require_flyctl(const AppContext& ctx);

struct DeployTools {
  setup::ToolRoots roots;
  std::filesystem::path flyctl;
  std::filesystem::path ko;
};

// Both tools, checked in that order: the flyctl text above, then "Failed to get app data dir: {}" or
// "ko not installed. Please run setup first.".
[[nodiscard]] std::expected<DeployTools, DeployError> require_deploy_tools(const AppContext& ctx);

}  // namespace talven::deploy
