#include "commands/app/quit.hpp"

#include <exception>
#include <expected>

#include "commands/app/shutdown_hooks.hpp"
#include "commands/chat/runner.hpp"
#include "commands/projects/dev_watchers.hpp"
#include "commands/projects/server_process.hpp"
#include "commands/projects/store.hpp"
#include "commands/terminal/registry.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "lib/process_exit.hpp"
#include "utils/platform/kill.hpp"

namespace talven::app {

namespace {

// Every recorded dev server (with its tree) and whatever of the project's own still listens on its port
// (a server from an earlier run, or one whose pid was never recorded), then every go_server_pid cleared on disk so
// the next start does not take a reused pid for a running server. A recorded pid left over from a crashed
// run may belong to another program by now; kill_recorded_server leaves such a process alone, as a stop
// does. A registry that cannot be read or saved is skipped: nothing may stop the quit.
void stop_project_servers(AppContext& ctx) {
  auto& log = logging::get(log_target::kProjects);
  (void)projects::update_projects_file(ctx, [&](ProjectsFile& file) -> std::expected<void, ProjectError> {
    for (auto& project : file.projects) {
      const Project recorded = project;
      if (auto pid = project.go_server_pid) {
        project.go_server_pid.reset();
        log.info("Killing Go server pid {} for '{}'", *pid, project.name);
        projects::kill_recorded_server(recorded);
      }
      // Only a listener of the project's own: another program on the port outlives the quit.
      (void)projects::clear_project_port(recorded);
    }
    return {};
  });
}

// Nothing may stop the quit: a step that fails unexpectedly is logged and the next one still runs.
template <class Step>
void guarded(const char* what, Step&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    logging::get(log_target::kAppCommands).error("Shutdown step failed while {}: {}", what, e.what());
  } catch (...) {
    logging::get(log_target::kAppCommands).error("Shutdown step failed while {}", what);
  }
}

}  // namespace

void shutdown_children(AppContext& ctx) {
  logging::get(log_target::kProjects).info("Cleaning up child processes before exit");
  guarded("stopping dev servers", [&] { stop_project_servers(ctx); });
  // Built-in watchers whose project record was lost (edited by hand, or deleted meanwhile).
  guarded("stopping dev watchers", [] { projects::stop_all_dev_watchers(); });
  guarded("ending terminal sessions", [] { terminal::end_all_sessions(); });
  guarded("ending chat turns", [] { chat::end_all_turns(); });
  guarded("ending deploy jobs", [] { run_deploy_jobs_cleanup(); });
}

void quit_app(AppContext& ctx) {
  logging::get(log_target::kAppCommands).info("Quit confirmed — performing graceful shutdown");
  ctx.quit_confirmed.exchange(true);
  shutdown_children(ctx);
  exit_process(0);
}

}  // namespace talven::app
