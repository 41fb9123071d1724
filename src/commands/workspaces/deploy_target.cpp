#include "commands/workspaces/deploy_target.hpp"

#include <limits>

namespace talven::workspaces {

namespace {

std::optional<std::string> string_member(const Json& body, std::string_view key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::uint32_t> u32_member(const Json& body, std::string_view key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto n = it->get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  } else if (it->is_number_integer()) {
    auto n = it->get<std::int64_t>();
    if (n >= 0 && n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

std::string default_app_name(std::string_view slug) { return "talven-" + std::string(slug); }

}  // namespace

std::expected<DeployTarget, DeployError> deploy_target_from_token_body(const Json& body, std::string_view linked_slug) {
  auto token = string_member(body, "deployToken");
  if (!token) return std::unexpected(DeployError::ServerError("No deploy token in response"));
  DeployTarget target;
  target.deploy_token = std::move(*token);
  target.app_name = string_member(body, "appName").value_or(default_app_name(linked_slug));
  target.slug = std::string(linked_slug);
  target.machine_id = string_member(body, "machineId");
  target.volume_id = string_member(body, "volumeId");
  target.max_machines = u32_member(body, "maxMachines").value_or(1);
  return target;
}

std::expected<DeployTarget, DeployError> deploy_target_from_response(const DeployResponse& response) {
  if (!response.deployToken) return std::unexpected(DeployError::ServerError("No deploy token in response"));
  DeployTarget target;
  target.deploy_token = *response.deployToken;
  target.app_name = response.appName.value_or(default_app_name(response.slug));
  target.slug = response.slug;
  target.machine_id = response.machineId;
  target.volume_id = response.volumeId;
  target.max_machines = response.maxMachines.value_or(1);
  return target;
}

}  // namespace talven::workspaces
