#pragma once
// Folders that hold credentials for a child process (the deploy's Docker credentials): readable by the
// current user only from the moment they exist.
#include <expected>
#include <filesystem>
#include <string>

namespace talven::platform {

// Creates a new folder (its parent must exist; an existing folder is an error, so a name planted in
// advance by someone else is never reused). POSIX: mode 0700. Windows: the per-user temporary folder it
// is made in already restricts access to the user. Error: the OS reason text.
[[nodiscard]] std::expected<void, std::string> create_private_folder(const std::filesystem::path& path);

}  // namespace talven::platform
