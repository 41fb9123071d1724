#pragma once
// The service calls of a managed deploy, with their status handling and log lines, for the deploy
// pipeline to call. The session token comes from deploy_session_token (bearer.hpp).
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/workspaces/deploy_target.hpp"
#include "commands/workspaces/service_api.hpp"
#include "lib/settings.hpp"
#include "types/errors.hpp"
#include "types/workspace.hpp"

namespace talven::workspaces {

// GET the deploy token of a linked workspace.
//   no answer:            NetworkError "Failed to connect: {}"
//   404:                  none - the service no longer knows the workspace (the caller re-creates it)
//   other refusal:        logs Error "Deploy token fetch failed: status={}, body={}", then map_deploy_failure
//   unreadable/non-JSON:  ServerError "Failed to parse response: {}"
//   otherwise:            the target by the deploy-token reading rules, with the linked slug
[[nodiscard]] std::expected<std::optional<DeployTarget>, DeployError> fetch_deploy_token(
    const Settings& settings, std::string_view session_token, std::string_view linked_slug);

struct CreatedWorkspace {
  DeployResponse response;
  DeployTarget target;
};

// POST a new workspace {"name", "template", "region": "iad"} for a first deploy.
//   no answer:                    NetworkError "Failed to connect: {}"
//   refusal:                      logs Error "Deploy failed: status={}, body={}", then map_deploy_failure
//   unreadable/not DeployResponse: ServerError "Failed to parse response: {}"
//   no deployToken:               ServerError "No deploy token in response"
[[nodiscard]] std::expected<CreatedWorkspace, DeployError> create_workspace(const Settings& settings,
                                                                          std::string_view session_token,
                                                                          std::string_view name,
                                                                          std::string_view agent_template);

// Registers the Fly.io machine of a first deploy. Blocking; call it on a worker thread only. Errors are
// plain texts for the caller's log: "Register machine request failed: {}" (no answer, time-out
// included) or "Register machine failed ({}): {}" (slug, body text).
[[nodiscard]] std::expected<void, std::string> register_machine(
    const Settings& settings, std::string_view session_token, std::string_view slug, std::string_view machine_id,
    std::chrono::milliseconds timeout = kRegisterMachineTimeout);

}  // namespace talven::workspaces
