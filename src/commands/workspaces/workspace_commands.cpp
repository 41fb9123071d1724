#include "commands/auth/auth_file.hpp"
#include "commands/workspaces/bearer.hpp"
#include "commands/workspaces/commands.hpp"
#include "commands/workspaces/failure_mapping.hpp"
#include "commands/workspaces/service_api.hpp"

namespace talven::workspaces {

namespace {

using RequestFor = http::Request (*)(const Settings&, std::string_view, std::string_view);

// Start, stop and delete: success is any 2xx, whose body is not read.
std::expected<void, WorkspaceError> workspace_action(const AppContext& ctx, RequestFor make, std::string_view id) {
  auto token = workspace_session_token(ctx);
  if (!token) return std::unexpected(token.error());
  auto response = http::send(make(ctx.settings(), *token, id));
  if (!response) return std::unexpected(WorkspaceError::NetworkError("Failed to connect: " + response.error().message));
  if (!response->is_success()) return std::unexpected(map_workspace_failure(*response));
  return {};
}

WorkspaceError unparsable(std::string reason) {
  return WorkspaceError::ServerError("Failed to parse response: " + auth::without_input_excerpt(std::move(reason)));
}

}  // namespace

std::expected<std::vector<Workspace>, WorkspaceError> list_workspaces(const AppContext& ctx) {
  auto token = workspace_session_token(ctx);
  if (!token) return std::unexpected(token.error());
  auto response = http::send(list_workspaces_request(ctx.settings(), *token));
  if (!response) return std::unexpected(WorkspaceError::NetworkError("Failed to connect: " + response.error().message));
  if (!response->is_success()) return std::unexpected(map_workspace_failure(*response));
  if (response->body_error) return std::unexpected(unparsable(*response->body_error));
  auto body = parse_json(response->body, {.reject_duplicate_keys = true});
  if (!body) return std::unexpected(unparsable(body.error()));
  if (!body->is_array()) return std::unexpected(unparsable("invalid type: " + describe_json_value(*body) + ", expected a sequence"));
  std::vector<Workspace> list;
  list.reserve(body->size());
  for (const auto& element : *body) {
    auto workspace = workspace_from_json(element);
    if (!workspace) return std::unexpected(unparsable(workspace.error()));
    list.push_back(std::move(*workspace));
  }
  return list;
}

std::expected<void, WorkspaceError> start_workspace(const AppContext& ctx, std::string_view id) {
  return workspace_action(ctx, &start_workspace_request, id);
}

std::expected<void, WorkspaceError> stop_workspace(const AppContext& ctx, std::string_view id) {
  return workspace_action(ctx, &stop_workspace_request, id);
}

std::expected<void, WorkspaceError> delete_workspace(const AppContext& ctx, std::string_view id) {
  return workspace_action(ctx, &delete_workspace_request, id);
}

}  // namespace talven::workspaces
