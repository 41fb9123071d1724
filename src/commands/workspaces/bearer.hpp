#pragma once
// The session token for a bearer request, read from auth.json before anything is sent: no token is
// NotAuthenticated (and no request goes out); an unreadable auth.json is ServerError with its text.
#include <expected>
#include <string>

#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::workspaces {

[[nodiscard]] std::expected<std::string, WorkspaceError> workspace_session_token(const AppContext& ctx);
[[nodiscard]] std::expected<std::string, DeployError> deploy_session_token(const AppContext& ctx);

}  // namespace talven::workspaces
