#include "commands/workspaces/failure_mapping.hpp"

#include <optional>
#include <string>

namespace talven::workspaces {

namespace {

std::optional<std::string> error_member(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("error");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

constexpr std::string_view kNoDetails = "Server error (no details)";

}  // namespace

Json failure_body_value(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed) return Json{{"error", "Empty response body"}};
  return std::move(*parsed);
}

Json failure_body_value(const http::Response& response) {
  return failure_body_value(response.body_error ? std::string_view() : std::string_view(response.body));
}

WorkspaceError map_workspace_failure(int status, const Json& body_value) {
  if (status == 401) return WorkspaceError::NotAuthenticated();
  if (status == 404) return WorkspaceError::NotFound();
  return WorkspaceError::ServerError(error_member(body_value).value_or(std::string(kNoDetails)));
}

WorkspaceError map_workspace_failure(const http::Response& response) {
  return map_workspace_failure(response.status, failure_body_value(response));
}

DeployError map_deploy_failure(int status, const Json& body_value) {
  std::string message;
  if (auto error = error_member(body_value)) {
    message = std::move(*error);
  } else if (body_value.is_string()) {
    message = body_value.get<std::string>();
  } else {
    message = kNoDetails;
  }
  if (status == 401) return DeployError::NotAuthenticated();
  if (status == 409) return DeployError::SlugTaken(std::move(message));
  return DeployError::ServerError(std::move(message));
}

DeployError map_deploy_failure(const http::Response& response) {
  return map_deploy_failure(response.status, failure_body_value(response));
}

}  // namespace talven::workspaces
