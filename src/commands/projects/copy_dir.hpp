#pragma once
#include <expected>
#include <filesystem>

#include "types/errors.hpp"

namespace talven::projects {

// Copies a folder tree (following links) into `destination`, creating it. Files whose extension is
// exactly "db" are skipped: local databases never travel from the template into a project. The first
// failure ends the copy and what was copied stays.
[[nodiscard]] std::expected<void, ProjectError> copy_dir_recursive(const std::filesystem::path& source,
                                                                   const std::filesystem::path& destination);

}  // namespace talven::projects
