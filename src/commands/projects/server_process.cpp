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

std::optional<platform::PortListener> clear_project_port(const Project& project) {
  auto left = platform::kill_process_on_port(project.port, [&](std::uint32_t pid) {
    return pid == project.go_server_pid || platform::process_works_in_folder(pid, project.path);
  });
  if (left.empty()) return std::nullopt;
  return left.front();
}

std::string port_in_use_message(std::uint16_t port, const platform::PortListener& holder) {
  return "Port " + std::to_string(port) + " is in use by " + holder.name + " (pid " + std::to_string(holder.pid) + ")";
}

}  // namespace talven::projects
