#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace talven::projects {

// Removes a project folder with everything in it (read-only files too, links not followed). Error: the
// reason as text, for the caller's retry and log lines.
[[nodiscard]] std::expected<void, std::string> remove_dir_with_shell(const std::filesystem::path& dir);

}  // namespace talven::projects
