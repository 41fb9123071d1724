#include "commands/projects/git_repo.hpp"

#include <string>
#include <vector>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/process.hpp"

namespace talven::projects {

namespace {

bool run_git(const std::filesystem::path& cwd, std::vector<std::string> args) {
  auto ran = platform::run_captured({.program = "git", .args = std::move(args), .cwd = cwd, .hidden = true});
  return ran && ran->status.success();
}

}  // namespace

void init_project_repo(const AppContext& ctx, const std::filesystem::path& project_dir, std::string_view name) {
  auto& log = logging::get(log_target::kProjects);
  if (!run_git(project_dir, {"init"})) {
    log.warn("git init failed for project '{}'", name);
    return;
  }
  // The identity is the repository's own, so commits work on machines without a global git identity.
  (void)run_git(project_dir, {"config", "user.email", ctx.settings().git_email});
  (void)run_git(project_dir, {"config", "user.name", "Coder"});
  (void)run_git(project_dir, {"add", "-A"});
  if (run_git(project_dir, {"commit", "-m", "Initial talven template"})) {
    log.info("Initialized git repo for project '{}'", name);
  } else {
    log.warn("git initial commit failed for project '{}'", name);
  }
}

}  // namespace talven::projects
