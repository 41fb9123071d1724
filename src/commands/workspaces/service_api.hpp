#pragma once
// The maker's service API as the application uses it: one request builder per endpoint. Every URL is
// ServiceApiBase followed by the endpoint's path; ids and slugs are inserted as single percent-encoded
// path segments. Bearer endpoints take the session token (see bearer.hpp); JSON bodies carry
// Content-Type application/json and bodiless POSTs send an empty body. Requests have no time-out of
// their own, except register-machine.
#include <chrono>
#include <string_view>

#include "lib/settings.hpp"
#include "utils/http/client.hpp"

namespace talven::workspaces {

inline constexpr std::chrono::seconds kRegisterMachineTimeout{30};

// POST /api/auth/desktop/exchange {"code": code}; no bearer. Answer: an AuthState.
[[nodiscard]] http::Request exchange_code_request(const Settings& settings, std::string_view code);

// GET /api/workspaces. Answer: a JSON array of Workspace.
[[nodiscard]] http::Request list_workspaces_request(const Settings& settings, std::string_view session_token);

// POST /api/workspaces {"name": name, "template": agent_template, "region": "iad"}. Answer: DeployResponse.
[[nodiscard]] http::Request create_workspace_request(const Settings& settings, std::string_view session_token,
                                                     std::string_view name, std::string_view agent_template);

// POST /api/workspaces/{id}/start, POST /api/workspaces/{id}/stop, DELETE /api/workspaces/{id}.
[[nodiscard]] http::Request start_workspace_request(const Settings& settings, std::string_view session_token,
                                                    std::string_view id);
[[nodiscard]] http::Request stop_workspace_request(const Settings& settings, std::string_view session_token,
                                                   std::string_view id);
[[nodiscard]] http::Request delete_workspace_request(const Settings& settings, std::string_view session_token,
                                                     std::string_view id);

// GET /api/workspaces/by-slug/{slug}/deploy-token. Answer: the deploy-token body (free JSON object).
[[nodiscard]] http::Request deploy_token_request(const Settings& settings, std::string_view session_token,
                                                 std::string_view slug);

// POST /api/workspaces/by-slug/{slug}/register-machine {"machineId": machine_id}, timing out after
// `timeout` (kRegisterMachineTimeout unless a test shortens it).
[[nodiscard]] http::Request register_machine_request(const Settings& settings, std::string_view session_token,
                                                     std::string_view slug, std::string_view machine_id,
                                                     std::chrono::milliseconds timeout = kRegisterMachineTimeout);

}  // namespace talven::workspaces
