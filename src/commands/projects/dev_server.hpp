#pragma once
// The per-project development server: the Go command runs the project (through the hot-reload tool when
// the project has an .air.toml: air from the module cache, else the built-in watcher) on the project's port, writing everything it prints to server.log.
#include <expected>
#include <string_view>

#include "lib/context.hpp"
#include "types/errors.hpp"
#include "types/project.hpp"

namespace talven::projects {

// (Re)starts the project's server: older projects first get the template's agent instruction files
// (template_updated_to then says to which version), any previous server and any listener on the port are
// killed, and the new server's pid is recorded.
[[nodiscard]] std::expected<StartServerResult, ProjectError> start_go_server(const AppContext& ctx, std::string_view id);

// Kills the recorded server, if any, and clears the record.
[[nodiscard]] std::expected<void, ProjectError> stop_go_server(const AppContext& ctx, std::string_view id);

}  // namespace talven::projects
