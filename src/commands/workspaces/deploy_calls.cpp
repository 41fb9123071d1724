#include "commands/workspaces/deploy_calls.hpp"

#include "commands/auth/auth_file.hpp"
#include "commands/workspaces/failure_mapping.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"

namespace talven::workspaces {

namespace {

DeployError refused(const http::Response& response, std::string_view what) {
  Json body = failure_body_value(response);
  logging::get(log_target::kDeploy).error("{}: status={}, body={}", what, response.status_line(), dump_compact(body));
  return map_deploy_failure(response.status, body);
}

DeployError unparsable(std::string reason) {
  return DeployError::ServerError("Failed to parse response: " + auth::without_input_excerpt(std::move(reason)));
}

}  // namespace

std::expected<std::optional<DeployTarget>, DeployError> fetch_deploy_token(const Settings& settings,
                                                                           std::string_view session_token,
                                                                           std::string_view linked_slug) {
  auto response = http::send(deploy_token_request(settings, session_token, linked_slug));
  if (!response) return std::unexpected(DeployError::NetworkError("Failed to connect: " + response.error().message));
  if (response->status == 404) return std::optional<DeployTarget>{};
  if (!response->is_success()) return std::unexpected(refused(*response, "Deploy token fetch failed"));
  if (response->body_error) return std::unexpected(unparsable(*response->body_error));
  auto body = parse_json(response->body);
  if (!body) return std::unexpected(unparsable(body.error()));
  auto target = deploy_target_from_token_body(*body, linked_slug);
  if (!target) return std::unexpected(target.error());
  return std::optional<DeployTarget>{std::move(*target)};
}

std::expected<CreatedWorkspace, DeployError> create_workspace(const Settings& settings, std::string_view session_token,
                                                              std::string_view name, std::string_view agent_template) {
  auto response = http::send(create_workspace_request(settings, session_token, name, agent_template));
  if (!response) return std::unexpected(DeployError::NetworkError("Failed to connect: " + response.error().message));
  if (!response->is_success()) return std::unexpected(refused(*response, "Deploy failed"));
  if (response->body_error) return std::unexpected(unparsable(*response->body_error));
  auto body = parse_json(response->body, {.reject_duplicate_keys = true});
  if (!body) return std::unexpected(unparsable(body.error()));
  auto created = deploy_response_from_json(*body);
  if (!created) return std::unexpected(unparsable(created.error()));
  auto target = deploy_target_from_response(*created);
  if (!target) return std::unexpected(target.error());
  return CreatedWorkspace{std::move(*created), std::move(*target)};
}

std::expected<void, std::string> register_machine(const Settings& settings, std::string_view session_token,
                                                  std::string_view slug, std::string_view machine_id,
                                                  std::chrono::milliseconds timeout) {
  auto response = http::send(register_machine_request(settings, session_token, slug, machine_id, timeout));
  if (!response) return std::unexpected("Register machine request failed: " + response.error().message);
  if (!response->is_success()) {
    return std::unexpected("Register machine failed (" + std::string(slug) + "): " + response->text());
  }
  return {};
}

}  // namespace talven::workspaces
