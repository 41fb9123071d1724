#include "commands/projects/orphans.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "commands/projects/remove_dir.hpp"
#include "commands/projects/reservations.hpp"
#include "commands/projects/store.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/io_error.hpp"

namespace talven::projects {

namespace fs = std::filesystem;

std::expected<std::vector<std::string>, ProjectError> cleanup_orphan_projects(const AppContext& ctx) {
  auto dir = projects_dir(ctx);
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  if (!fs::exists(*dir, ec)) return std::vector<std::string>{};
  auto registry_path = projects_file_path(ctx);
  if (!registry_path) return std::unexpected(registry_path.error());
  if (!fs::exists(*registry_path, ec)) return std::vector<std::string>{};

  // Held for the whole sweep: a project saved meanwhile would otherwise look like an orphan. Creations
  // still in progress are known by their slug reservation.
  std::lock_guard lock(projects_file_mutex());
  auto file = load_projects_file(ctx);
  if (!file) return std::unexpected(file.error());
  const auto known = [&](const std::string& name) {
    return std::any_of(file->projects.begin(), file->projects.end(), [&](const Project& p) { return p.slug == name; });
  };

  fs::directory_iterator it(*dir, ec);
  if (ec) return std::unexpected(ProjectError::IoError("Failed to read projects directory: " + files::io_reason(ec)));
  std::vector<std::string> removed;
  for (const fs::directory_iterator end; it != end;) {
    const fs::path entry = it->path();
    std::error_code type_ec;
    const bool is_folder = it->is_directory(type_ec);
    const std::string name = entry.filename().string();
    if (is_folder && !known(name) && !slug_reserved(name)) {
      if (auto gone = remove_dir_with_shell(entry); !gone) {
        return std::unexpected(ProjectError::IoError("Failed to remove orphan directory '" + name + "': " + gone.error()));
      }
      logging::get(log_target::kProjects).info("Removed orphan project directory: {}", name);
      removed.push_back(name);
    }
    it.increment(ec);
    if (ec) return std::unexpected(ProjectError::IoError("Failed to read directory entry: " + files::io_reason(ec)));
  }
  return removed;
}

}  // namespace talven::projects
