#include "commands/deploy/tools.hpp"

#include <cstdlib>
#include <system_error>

#include "commands/setup/local_tools.hpp"

namespace talven::deploy {

namespace fs = std::filesystem;

namespace {

// With the computer's own tools in use, a deploy tool installed after that choice is still found: the
// optional tools are looked up on the PATH again when they were missing then.
void find_later_installed(setup::ToolRoots& roots) {
  if (!roots.uses_local_tools()) return;
  const char* path = std::getenv("PATH");
  for (std::string_view key : {"flyctl", "ko"}) {
    if (roots.local_tool(key)) continue;
    if (auto found = setup::find_on_path(key, path == nullptr ? "" : path)) roots.local[std::string(key)] = *found;
  }
}

DeployError missing(const setup::ToolRoots& roots, std::string_view tool) {
  if (roots.uses_local_tools()) {
    return DeployError::ServerError(std::string(tool) + " was not found on this computer. Install " + std::string(tool) +
                                    " to deploy, then try again.");
  }
  return DeployError::ServerError(std::string(tool) + " not installed. Please run setup first.");
}

std::expected<setup::ToolRoots, DeployError> deploy_roots(const AppContext& ctx) {
  auto roots = setup::tool_roots(ctx);
  if (!roots) return std::unexpected(DeployError::ServerError(roots.error()));
  find_later_installed(*roots);
  return *roots;
}

std::expected<fs::path, DeployError> flyctl_of(const setup::ToolRoots& roots) {
  fs::path flyctl = setup::flyctl_command(roots);
  std::error_code ec;
  if (!fs::exists(flyctl, ec)) return std::unexpected(missing(roots, "flyctl"));
  return flyctl;
}

}  // namespace

std::expected<fs::path, DeployError> require_flyctl(const AppContext& ctx) {
  auto roots = setup::tool_roots(ctx);
  if (!roots) {
    // Without AppDataDir the private flyctl under HomeDir is still where it always is.
    setup::ToolRoots home_only{.home = setup::home_dir(ctx)};
    return flyctl_of(home_only);
  }
  find_later_installed(*roots);
  return flyctl_of(*roots);
}

std::expected<DeployTools, DeployError> require_deploy_tools(const AppContext& ctx) {
  auto flyctl = require_flyctl(ctx);
  if (!flyctl) return std::unexpected(flyctl.error());
  auto roots = deploy_roots(ctx);
  if (!roots) return std::unexpected(roots.error());
  fs::path ko = setup::ko_command(*roots);
  std::error_code ec;
  if (!fs::exists(ko, ec)) return std::unexpected(missing(*roots, "ko"));
  return DeployTools{std::move(*roots), std::move(*flyctl), std::move(ko)};
}

}  // namespace talven::deploy
