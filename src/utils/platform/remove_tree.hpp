#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace talven::platform {

// Removes a folder and everything in it, read-only files and folders included. Links are removed, never
// followed, so nothing outside the folder is touched. Keeps going past entries it cannot remove and
// reports the first failure as text; a folder that does not exist is a success.
[[nodiscard]] std::expected<void, std::string> remove_directory_tree(const std::filesystem::path& dir);

}  // namespace talven::platform
