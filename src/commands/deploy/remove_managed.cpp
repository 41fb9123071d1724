#include "commands/deploy/commands.hpp"
#include "commands/deploy/project_link.hpp"
#include "commands/workspaces/bearer.hpp"
#include "commands/workspaces/service_api.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/http/client.hpp"

namespace talven::deploy {

namespace {

// The id of the first listed workspace whose slug is `slug`, when it has a string id.
std::optional<std::string> workspace_id_for(const Json& list, std::string_view slug) {
  for (const auto& element : list) {
    if (!element.is_object()) continue;
    auto s = element.find("slug");
    if (s == element.end() || !s->is_string() || s->get<std::string>() != slug) continue;
    auto id = element.find("id");
    if (id == element.end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, DeployError> remove_managed_deploy(AppContext& ctx, std::string_view project_id,
                                                       std::string_view slug) {
  auto& log = logging::get(log_target::kDeploy);
  const Settings& settings = ctx.settings();
  auto session_token = workspaces::deploy_session_token(ctx);
  if (!session_token) return std::unexpected(session_token.error());

  log.info("Remove managed deploy: looking up workspace for slug '{}'", slug);
  auto listed = http::send(workspaces::list_workspaces_request(settings, *session_token));
  if (!listed) return std::unexpected(DeployError::NetworkError("Failed to connect: " + listed.error().message));
  if (!listed->is_success()) return std::unexpected(DeployError::ServerError("Failed to list workspaces"));
  if (listed->body_error) return std::unexpected(DeployError::ServerError("Failed to parse workspaces: " + *listed->body_error));
  auto list = parse_json(listed->body);
  if (!list) return std::unexpected(DeployError::ServerError("Failed to parse workspaces: " + list.error()));
  if (!list->is_array()) {
    return std::unexpected(
        DeployError::ServerError("Failed to parse workspaces: expected an array, found " + describe_json_value(*list)));
  }

  if (auto id = workspace_id_for(*list, slug)) {
    log.info("Remove managed deploy: deleting workspace '{}' (slug: {})", *id, slug);
    auto deleted = http::send(workspaces::delete_workspace_request(settings, *session_token, *id));
    if (!deleted) return std::unexpected(DeployError::NetworkError("Failed to connect: " + deleted.error().message));
    // 404: deleted meanwhile; the goal is reached all the same.
    if (!deleted->is_success() && deleted->status != 404) {
      return std::unexpected(DeployError::ServerError("Failed to delete workspace (status " + deleted->status_line() + ")"));
    }
  }

  if (auto cleared = set_deployed_slug(ctx, project_id, std::nullopt); !cleared) {
    const char* what = cleared.error().step == LinkError::Step::Load ? "Failed to load projects: " : "Failed to save projects: ";
    return std::unexpected(DeployError::ServerError(what + cleared.error().message));
  }
  log.info("Remove managed deploy: cleared deployed_slug for project '{}'", project_id);
  return {};
}

}  // namespace talven::deploy
