#pragma once
#include <expected>
#include <string>
#include <vector>

#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::projects {

// Removes the folders under the projects folder that no registered project owns (a failed creation, a
// crash between steps) and returns their names in listing order. Without projects.json nothing is
// removed: an absent registry says nothing about which folders are projects.
[[nodiscard]] std::expected<std::vector<std::string>, ProjectError> cleanup_orphan_projects(const AppContext& ctx);

}  // namespace talven::projects
