#include <system_error>

#include "commands/projects/lifecycle.hpp"
#include "commands/projects/store.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/process.hpp"

namespace talven::projects {

namespace fs = std::filesystem;

namespace {

std::string trim_trailing_space(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

std::expected<void, ProjectError> export_project(const AppContext& ctx, std::string_view id, const fs::path& save_path) {
  auto file = load_projects_file(ctx);
  if (!file) return std::unexpected(file.error());
  const Project* project = find_project(*file, id);
  if (project == nullptr) return std::unexpected(ProjectError::NotFound("Project " + std::string(id) + " not found"));
  // git runs in the project folder: a relative path would put the archive inside the project (and into
  // its next commit) instead of where the user chose.
  if (!save_path.is_absolute()) {
    return std::unexpected(ProjectError::ValidationError("Export path must be absolute: " + save_path.string()));
  }
  const fs::path dir(project->path);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return std::unexpected(ProjectError::NotFound("Project directory not found: " + project->path));
  }
  // The archive holds the last commit: what the user and the agent committed, never half-finished edits
  // or build output.
  auto ran = platform::run_captured({.program = "git",
                                     .args = {"archive", "--format=zip", "--output", save_path.string(), "HEAD"},
                                     .cwd = dir,
                                     .hidden = true});
  if (!ran) return std::unexpected(ProjectError::ProcessError("Failed to run git archive: " + ran.error().reason));
  if (!ran->status.success()) {
    return std::unexpected(ProjectError::ProcessError("git archive failed: " + trim_trailing_space(ran->stderr_text)));
  }
  logging::get(log_target::kProjects).info("Exported project '{}' to {}", project->name, save_path.string());
  return {};
}

}  // namespace talven::projects
