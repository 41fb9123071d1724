#include "commands/projects/dev_server.hpp"

#include <mutex>
#include <optional>
#include <system_error>

#include "commands/projects/air_toml.hpp"
#include "commands/projects/project_lock.hpp"
#include "commands/projects/dev_watchers.hpp"
#include "commands/projects/hot_reload.hpp"
#include "commands/projects/server_process.hpp"
#include "commands/projects/store.hpp"
#include "commands/projects/template.hpp"
#include "commands/projects/template_sync.hpp"
#include "commands/setup/tool_env.hpp"
#include "commands/setup/tool_paths.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/kill.hpp"
#include "utils/platform/process.hpp"

namespace talven::projects {

namespace fs = std::filesystem;

namespace {

spdlog::logger& log() { return logging::get(log_target::kProjects); }

ProjectError not_found(std::string_view id) { return ProjectError::NotFound("Project " + std::string(id) + " not found"); }

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// Brings a project made from an older template up to the current one. Returns the version it reached,
// or none when the project is current.
std::expected<std::optional<std::uint32_t>, ProjectError> sync_template(const AppContext& ctx, const Project& project) {
  const std::uint32_t old_version = project.template_version.value_or(0);
  if (old_version >= kCurrentTemplateVersion) return std::nullopt;
  auto template_dir = find_template_dir(ctx);
  if (!template_dir) return std::unexpected(template_dir.error());
  auto synced = sync_agent_instruction_files(*template_dir, project.path);
  if (!synced) return std::unexpected(synced.error());
  if (!synced->empty()) {
    log().info("Template sync v{} -> v{} for '{}': synced {}", old_version, kCurrentTemplateVersion, project.name,
               join(*synced, ", "));
  } else {
    log().warn("Template sync v{} -> v{}: no files found to sync", old_version, kCurrentTemplateVersion);
  }
  return kCurrentTemplateVersion;
}


// Air when the project has an .air.toml and air can be built from the module cache, else the built-in
// watcher; no hot reload without an .air.toml. Logged at every start.
HotReload choose_hot_reload(bool has_air_toml, const fs::path& go, const platform::EnvOverrides& env, const fs::path& dir,
                            const fs::path& tools_dir) {
  if (!has_air_toml) return HotReload::Off;
  if (air_available_offline(go, env, dir)) {
    log().info("Hot reload: air {} from the module cache", kAirVersion);
    return HotReload::Air;
  }
  log().warn("Hot reload: built-in watcher (the air tool could not be fetched)");
  fetch_air_in_background(go, env, tools_dir);  // for the next start, where the network allows
  return HotReload::Watcher;
}

// `go run <air>` or `go run .`, writing to server.log.
std::expected<std::uint32_t, ProjectError> start_with_go_command(const fs::path& go, const platform::EnvOverrides& env,
                                                                 const fs::path& dir, const fs::path& log_path,
                                                                 HotReload mode) {
  std::vector<std::string> args = mode == HotReload::Air ? std::vector<std::string>{"run", std::string(kAirModule)}
                                                          : std::vector<std::string>{"run", "."};
  log().info("Server logs at {}", log_path.string());
  log().info("start_go_server [win]: cmd={} args={} cwd={} PATH={}", go.string(), join(args, " "), dir.string(),
             env.contains("PATH") ? env.at("PATH").value_or("") : std::string());
  // Truncated at every start, so the log shows only the current server; both streams share the file.
  auto child = platform::spawn({.program = go,
                                .args = args,
                                .env = env,
                                .cwd = dir,
                                .out = platform::Stdio::file(log_path, platform::Stdio::FileMode::Truncate),
                                .err = platform::Stdio::same_as_stdout(),
                                .hidden = true,
                                .new_process_group = true,
                                .assign_to_job = true});
  if (!child) {
    if (child.error().step == platform::SpawnError::Step::OpenFile) {
      return std::unexpected(ProjectError::IoError("Failed to create server log: " + child.error().reason));
    }
    log().error("start_go_server: spawn failed: {} (cmd={}, cwd={})", child.error().reason, go.string(), dir.string());
    return std::unexpected(ProjectError::ProcessError("Failed to start Go server: " + child.error().reason));
  }
  return child->pid();
}

// The built-in watcher; when it cannot watch the folder, the project still runs, without hot reload.
std::expected<std::uint32_t, ProjectError> start_with_watcher(const fs::path& go, const platform::EnvOverrides& env,
                                                              const fs::path& dir, const fs::path& log_path) {
  log().info("Server logs at {}", log_path.string());
  auto started = start_dev_watcher(dir, go, env, log_path);
  if (started) {
    log().info("start_go_server: built-in watcher in {} (first build pid {})", dir.string(), *started);
    return *started;
  }
  if (started.error().log_failed) {
    return std::unexpected(ProjectError::IoError("Failed to create server log: " + started.error().reason));
  }
  log().warn("Built-in watcher could not start ({}); running the project without hot reload", started.error().reason);
  return start_with_go_command(go, env, dir, log_path, HotReload::Off);
}

}  // namespace

std::expected<StartServerResult, ProjectError> start_go_server(const AppContext& ctx, std::string_view id) {
  // Starts, stops and the deletion of one project take turns: two overlapping starts (a quick switch back
  // and forth in the UI) would otherwise both spawn, and the server whose id lost the race would keep the
  // port with nobody able to stop it.
  auto serialized = lock_project(id);
  auto file = load_projects_file(ctx);
  if (!file) return std::unexpected(file.error());
  auto roots = setup::tool_roots(ctx);
  if (!roots) return std::unexpected(ProjectError::IoError(roots.error()));
  const Project* found = find_project(*file, id);
  if (found == nullptr) return std::unexpected(not_found(id));
  const Project project = *found;
  const fs::path dir(project.path);

  auto updated_to = sync_template(ctx, project);
  if (!updated_to) return std::unexpected(updated_to.error());

  // A restart: the previous server and a stale server of an earlier run on the port go first, even when
  // the checks below then fail. Another program on the port is left alone, and no second server is
  // started beside it: the user is told who holds the port.
  kill_recorded_server(project);
  if (auto holder = clear_project_port(project)) {
    const std::string message = port_in_use_message(project.port, *holder);
    log().error("start_go_server: {}", message);
    return std::unexpected(ProjectError::ProcessError(message));
  }
  patch_air_toml_for_windows(dir);
  std::error_code ec;
  const bool hot_reload = fs::exists(dir / ".air.toml", ec);

  const fs::path go = setup::go_command(*roots);
  if (!fs::exists(go, ec)) {
    return std::unexpected(ProjectError::ProcessError("Go binary not found at " + go.string() +
                                                      ". Please wait for setup to complete before starting a project."));
  }
  const fs::path log_path = dir / "server.log";
  platform::EnvOverrides env = setup::dev_server_env(*roots, project.port);
  const HotReload mode = choose_hot_reload(hot_reload, go, env, dir, roots->tools);
  std::uint32_t pid = 0;
  if (mode == HotReload::Watcher) {
    auto started = start_with_watcher(go, env, dir, log_path);
    if (!started) return std::unexpected(started.error());
    pid = *started;
  } else {
    auto started = start_with_go_command(go, env, dir, log_path, mode);
    if (!started) return std::unexpected(started.error());
    pid = *started;
  }

  auto recorded = update_projects_file(ctx, [&](ProjectsFile& f) -> std::expected<void, ProjectError> {
    Project* p = find_project(f, id);
    if (p == nullptr) return std::unexpected(not_found(id));  // deleted while starting
    p->go_server_pid = pid;
    if (*updated_to) p->template_version = **updated_to;
    return {};
  });
  if (!recorded) {
    // Nobody could stop a server whose id is not recorded, so it does not outlive the failed start.
    if (!stop_dev_watcher(dir)) platform::kill_process_tree(pid);
    return std::unexpected(recorded.error());
  }
  log().info("Started Go server for '{}' on port {} (pid {})", project.name, project.port, pid);
  return StartServerResult{.pid = pid,
                           .template_updated_to = *updated_to,
                           .hot_reload = std::string(hot_reload_name(mode)),
                           .hot_reload_notice = mode == HotReload::Watcher && take_watcher_notice()};
}

std::expected<void, ProjectError> stop_go_server(const AppContext& ctx, std::string_view id) {
  auto serialized = lock_project(id);
  // Held by hand rather than through update_projects_file: with no server recorded nothing is written.
  std::lock_guard lock(projects_file_mutex());
  auto file = load_projects_file(ctx);
  if (!file) return std::unexpected(file.error());
  Project* project = find_project(*file, id);
  if (project == nullptr) return std::unexpected(not_found(id));
  if (!project->go_server_pid) return {};
  const Project before = *project;
  project->go_server_pid.reset();
  kill_recorded_server(before);
  if (auto saved = save_projects_file(ctx, *file); !saved) return saved;
  log().info("Stopped Go server (pid {})", *before.go_server_pid);
  return {};
}

}  // namespace talven::projects
