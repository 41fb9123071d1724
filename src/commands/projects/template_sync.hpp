#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "types/errors.hpp"

namespace talven::projects {

// Copies the template's agent instruction files over the project's copies, in their fixed order, and
// returns the relative paths copied. Files missing from the template are skipped; the first failure ends
// the sync.
[[nodiscard]] std::expected<std::vector<std::string>, ProjectError> sync_agent_instruction_files(
    const std::filesystem::path& template_dir, const std::filesystem::path& project_dir);

}  // namespace talven::projects
