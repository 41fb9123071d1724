#pragma once
// Creating, deleting and exporting projects.
#include <expected>
#include <filesystem>
#include <string_view>

#include "lib/context.hpp"
#include "types/errors.hpp"
#include "types/project.hpp"

namespace talven::projects {

// A copy of the Go template under <AppDataDir>/projects/<slug>, made a git repository with one commit and
// its module tidied, registered with the next port. A failed creation leaves no folder behind.
[[nodiscard]] std::expected<Project, ProjectError> create_project(const AppContext& ctx, std::string_view name,
                                                                  AgentTemplate agent);

// Ends the project's terminal sessions and dev server, everything else running from its folder or
// listening on its port, removes the folder (up to 5 attempts, 200 ms apart) and unregisters it. When the
// folder cannot be removed the project stays registered.
[[nodiscard]] std::expected<void, ProjectError> delete_project(const AppContext& ctx, std::string_view id);

// Writes the project's last commit as a zip archive to `save_path`; uncommitted changes are not included.
[[nodiscard]] std::expected<void, ProjectError> export_project(const AppContext& ctx, std::string_view id,
                                                               const std::filesystem::path& save_path);

}  // namespace talven::projects
