#include <chrono>
#include <system_error>
#include <thread>

#include "commands/chat/history.hpp"
#include "commands/projects/lifecycle.hpp"
#include "commands/projects/project_lock.hpp"
#include "commands/projects/remove_dir.hpp"
#include "commands/projects/store.hpp"
#include "commands/terminal/registry.hpp"
#include "commands/projects/server_process.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/kill.hpp"

namespace talven::projects {

namespace fs = std::filesystem;

namespace {

constexpr int kRemoveAttempts = 5;
constexpr auto kRetryPause = std::chrono::milliseconds(200);

// Another program may still hold a file open for a moment after its process was killed (on Windows
// that blocks the removal), so the removal is retried a few times, killing again in between.
std::expected<void, ProjectError> remove_project_folder(const fs::path& dir, std::string_view name) {
  auto& log = logging::get(log_target::kProjects);
  platform::kill_processes_in_dir(dir);
  for (int attempt = 1;; ++attempt) {
    auto removed = remove_dir_with_shell(dir);
    if (removed) {
      log.info("delete_project [win]: removed {} (attempt {})", dir.string(), attempt);
      return {};
    }
    log.warn("delete_project [win]: attempt {}/{} failed for {}: {}", attempt, kRemoveAttempts, dir.string(),
             removed.error());
    if (attempt == kRemoveAttempts) {
      log.error("delete_project [win]: all attempts failed for {}", dir.string());
      return std::unexpected(ProjectError::IoError("Failed to remove project directory: " + removed.error()));
    }
    log.info("delete_project [win]: retry {}/{} after 200ms for '{}'", attempt + 1, kRemoveAttempts, name);
    std::this_thread::sleep_for(kRetryPause);
    platform::kill_processes_in_dir(dir);
  }
}

}  // namespace

std::expected<void, ProjectError> delete_project(const AppContext& ctx, std::string_view id) {
  auto& log = logging::get(log_target::kProjects);
  // Not beside a start or stop of the same project: a start finishing after the server was killed here
  // would leave a server running from a deleted folder with nobody to stop it.
  auto serialized = lock_project(id);
  auto file = load_projects_file(ctx);
  if (!file) return std::unexpected(file.error());
  const Project* found = find_project(*file, id);
  if (found == nullptr) return std::unexpected(ProjectError::NotFound("Project " + std::string(id) + " not found"));
  const Project project = *found;

  terminal::end_project_sessions(project.id);
  if (project.go_server_pid) {
    log.info("delete_project: killing Go server pid {} for '{}'", *project.go_server_pid, project.name);
    kill_recorded_server(project);
  }
  // Only what belongs to the project; another program on the port is none of the deletion's business.
  (void)clear_project_port(project);

  const fs::path dir(project.path);
  // What the terminal started and sent away from itself (`setsid server &`) is no longer below it.
  platform::kill_marked_processes_working_in(dir);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dir, ec))) {
    if (auto removed = remove_project_folder(dir, project.name); !removed) return removed;
  }

  // Only the project itself leaves the registry; changes made meanwhile by other commands stay.
  auto saved = update_projects_file(ctx, [&](ProjectsFile& f) -> std::expected<void, ProjectError> {
    std::erase_if(f.projects, [&](const Project& p) { return p.id == project.id; });
    return {};
  });
  if (!saved) return saved;
  // Its chats go with it; they live outside the project folder, so exports never carry them.
  chat::delete_chat_history(ctx, project.id);
  log.info("Deleted project '{}'", project.name);
  return {};
}

}  // namespace talven::projects
