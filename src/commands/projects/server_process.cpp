#include "commands/projects/server_process.hpp"

#include "commands/projects/dev_watchers.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/kill.hpp"
#include "utils/platform/process_info.hpp"

namespace talven::projects {

void kill_recorded_server(const Project& project) {
  // A built-in watcher owns its build and server (the recorded id is its first build's): it ends them.
  if (stop_dev_watcher(project.path)) return;
  if (!project.go_server_pid) return;
  const std::uint32_t pid = *project.go_server_pid;
  if (!platform::process_works_in_folder(pid, project.path)) {
    logging::get(log_target::kProjects)
        .warn("Recorded Go server pid {} of '{}' now belongs to another program; not killed", pid, project.name);
    return;
  }
  platform::kill_process_tree(pid);
}

}  // namespace talven::projects
