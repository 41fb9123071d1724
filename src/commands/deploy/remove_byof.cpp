#include "commands/deploy/app_name.hpp"
#include "commands/deploy/commands.hpp"
#include "commands/deploy/flyctl.hpp"
#include "commands/deploy/project_link.hpp"
#include "commands/deploy/tools.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"

namespace talven::deploy {

std::expected<void, DeployError> remove_byof_deploy(AppContext& ctx, std::string_view project_id,
                                                    std::string_view app_name) {
  auto& log = logging::get(log_target::kDeploy);
  auto flyctl_path = require_flyctl(ctx);
  if (!flyctl_path) return std::unexpected(flyctl_path.error());
  std::string app(app_name);
  // Passed to flyctl as it is, so it must be a name and nothing flyctl could take for an option.
  if (!is_valid_app_name(app)) {
    return std::unexpected(DeployError::ServerError("Invalid Fly.io app name '" + app +
                                                    "': only letters, digits and inner hyphens are allowed"));
  }

  log.info("Remove BYOF deploy: destroying Fly app '{}'", app);
  auto destroyed = flyctl::run(*flyctl_path, flyctl::apps_destroy_args(app));
  if (!destroyed) return std::unexpected(DeployError::ServerError("Failed to destroy Fly app: " + destroyed.error().reason));
  if (!destroyed->status.success()) {
    const std::string& reason = destroyed->stderr_text;
    // Deleted outside the application already: the goal is reached.
    bool gone = reason.find("Could not find") != std::string::npos || reason.find("not found") != std::string::npos;
    if (!gone) return std::unexpected(DeployError::ServerError("Failed to destroy Fly app '" + app + "': " + reason));
  }

  if (auto cleared = set_deployed_slug(ctx, project_id, std::nullopt); !cleared) {
    const char* what = cleared.error().step == LinkError::Step::Load ? "Failed to load projects: " : "Failed to save projects: ";
    return std::unexpected(DeployError::ServerError(what + cleared.error().message));
  }
  log.info("Remove BYOF deploy: cleared deployed_slug for project '{}'", project_id);
  return {};
}

}  // namespace talven::deploy
