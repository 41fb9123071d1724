#pragma once
// The cloud workspace commands of the UI: list, start, stop and delete the signed-in user's workspaces.
// Each reads the session token afresh and sends one request; nothing is cached or retried.
#include <expected>
#include <string_view>
#include <vector>

#include "lib/context.hpp"
#include "types/errors.hpp"
#include "types/workspace.hpp"

namespace talven::workspaces {

[[nodiscard]] std::expected<std::vector<Workspace>, WorkspaceError> list_workspaces(const AppContext& ctx);
[[nodiscard]] std::expected<void, WorkspaceError> start_workspace(const AppContext& ctx, std::string_view id);
[[nodiscard]] std::expected<void, WorkspaceError> stop_workspace(const AppContext& ctx, std::string_view id);
[[nodiscard]] std::expected<void, WorkspaceError> delete_workspace(const AppContext& ctx, std::string_view id);

}  // namespace talven::workspaces
