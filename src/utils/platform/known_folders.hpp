#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace talven::platform {

// The per-user roaming application-data folder (Windows RoamingAppData; on Linux $XDG_DATA_HOME, else
// ~/.local/share). Fails only when the folder cannot be determined at all.
[[nodiscard]] std::expected<std::filesystem::path, std::string> roaming_app_data_folder();

// The per-user local application-data folder (Windows LocalAppData; on Linux the same as the roaming one).
[[nodiscard]] std::expected<std::filesystem::path, std::string> local_app_data_folder();

// The user's profile folder (Windows FOLDERID_Profile; on Linux $HOME, else the passwd entry), or an empty
// path when it cannot be determined.
[[nodiscard]] std::filesystem::path profile_folder();

// The folder holding the running executable, or empty when unknown.
[[nodiscard]] std::filesystem::path executable_folder();

}  // namespace talven::platform
