#pragma once
// The git side of a project: every project is a repository with one initial commit, and its export is
// an archive of the last commit.
#include <filesystem>
#include <string_view>

#include "lib/context.hpp"

namespace talven::projects {

// git init, the committer identity (the settings' address, user name "Coder"), add everything, commit
// "Initial talven template". Uses git from the system PATH. Never fails the caller: a missing git or a
// failed step is a Warn line and the project simply has no (or an empty) repository.
void init_project_repo(const AppContext& ctx, const std::filesystem::path& project_dir, std::string_view name);

}  // namespace talven::projects
