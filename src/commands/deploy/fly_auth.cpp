#include "commands/deploy/commands.hpp"
#include "commands/deploy/flyctl.hpp"
#include "commands/deploy/tools.hpp"

namespace talven::deploy {

std::expected<bool, DeployError> fly_auth_status(AppContext& ctx) {
  auto flyctl_path = require_flyctl(ctx);
  if (!flyctl_path) return std::unexpected(flyctl_path.error());
  auto whoami = flyctl::run(*flyctl_path, flyctl::auth_whoami_args());
  if (!whoami) return std::unexpected(DeployError::ServerError("Failed to run flyctl auth whoami: " + whoami.error().reason));
  return whoami->status.success();
}

std::expected<bool, DeployError> fly_auth_login(AppContext& ctx) {
  auto flyctl_path = require_flyctl(ctx);
  if (!flyctl_path) return std::unexpected(flyctl_path.error());
  // Interactive: flyctl opens the browser and may ask on the console, so it gets the application's own
  // console and streams and no hidden window.
  auto child = platform::spawn({.program = *flyctl_path,
                                .args = flyctl::auth_login_args(),
                                .in = platform::Stdio::inherit(),
                                .out = platform::Stdio::inherit(),
                                .err = platform::Stdio::inherit()});
  if (!child) return std::unexpected(DeployError::ServerError("Failed to run flyctl auth login: " + child.error().reason));
  auto status = child->wait();
  if (!status) return std::unexpected(DeployError::ServerError("Failed to run flyctl auth login: " + status.error()));
  return status->success();
}

}  // namespace talven::deploy
