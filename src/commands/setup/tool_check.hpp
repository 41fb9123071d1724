#pragma once
// Proving that an installed tool works: run its version command and look at the exit code.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/errors.hpp"

namespace talven::setup {

// Runs `program args...` hidden with its output captured; PATH is replaced by `path_value` when one is
// given, else the environment is inherited unchanged.
// Errors: SetupError "{name} could not be executed: {reason}", "{name} verification failed: {stderr}".
[[nodiscard]] std::expected<void, ProjectError> run_tool_check(const std::filesystem::path& program,
                                                               const std::vector<std::string>& args,
                                                               std::string_view display_name,
                                                               const std::optional<std::string>& path_value = {});

}  // namespace talven::setup
