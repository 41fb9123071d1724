#include "commands/deploy/tools.hpp"

#include <system_error>

namespace talven::deploy {

namespace fs = std::filesystem;

std::expected<fs::path, DeployError> require_flyctl(const AppContext& ctx) {
  fs::path flyctl = setup::flyctl_binary(setup::home_dir(ctx));
  std::error_code ec;
  if (!fs::exists(flyctl, ec)) return std::unexpected(DeployError::ServerError("flyctl not installed. Please run setup first."));
  return flyctl;
}

std::expected<DeployTools, DeployError> require_deploy_tools(const AppContext& ctx) {
  auto flyctl = require_flyctl(ctx);
  if (!flyctl) return std::unexpected(flyctl.error());
  auto roots = setup::tool_roots(ctx);
  if (!roots) return std::unexpected(DeployError::ServerError(roots.error()));
  fs::path ko = setup::ko_binary(roots->tools);
  std::error_code ec;
  if (!fs::exists(ko, ec)) return std::unexpected(DeployError::ServerError("ko not installed. Please run setup first."));
  return DeployTools{std::move(*roots), std::move(*flyctl), std::move(ko)};
}

}  // namespace talven::deploy
