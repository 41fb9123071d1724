#pragma once
// What a managed deploy needs from the service: the deploy token of the workspace's Fly.io app and where
// to put it. Built from the deploy-token body (a linked project) or from the create-workspace answer
// (a first deploy).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "types/errors.hpp"
#include "types/json.hpp"
#include "types/workspace.hpp"

namespace talven::workspaces {

struct DeployTarget {
  std::string deploy_token;  // a credential: never log it
  std::string app_name;      // `appName`, else "talven-" + slug
  std::string slug;
  std::optional<std::string> machine_id;
  std::optional<std::string> volume_id;
  std::uint32_t max_machines = 1;  // `maxMachines`, else 1
};

// The deploy-token body, read as a free JSON object: `deployToken`, `appName`, `machineId` and
// `volumeId` count only when they are strings, `maxMachines` only when it is a non-negative integer that
// fits 32 bits. No deploy token: ServerError "No deploy token in response".
[[nodiscard]] std::expected<DeployTarget, DeployError> deploy_target_from_token_body(const Json& body,
                                                                                    std::string_view linked_slug);

// The create-workspace answer; the slug is the one the service returned.
[[nodiscard]] std::expected<DeployTarget, DeployError> deploy_target_from_response(const DeployResponse& response);

}  // namespace talven::workspaces
