#include <algorithm>
#include <system_error>

#include "commands/projects/air_toml.hpp"
#include "commands/projects/copy_dir.hpp"
#include "commands/projects/git_repo.hpp"
#include "commands/projects/lifecycle.hpp"
#include "commands/projects/naming.hpp"
#include "commands/projects/remove_dir.hpp"
#include "commands/projects/reservations.hpp"
#include "commands/projects/store.hpp"
#include "commands/projects/template.hpp"
#include "commands/setup/tool_env.hpp"
#include "commands/setup/tool_paths.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "types/ids.hpp"
#include "types/time.hpp"
#include "utils/files/io_error.hpp"
#include "utils/platform/process.hpp"

namespace talven::projects {

namespace fs = std::filesystem;

namespace {

spdlog::logger& log() { return logging::get(log_target::kProjects); }

bool slug_taken(const ProjectsFile& file, std::string_view slug) {
  return std::any_of(file.projects.begin(), file.projects.end(), [&](const Project& p) { return p.slug == slug; });
}

ProjectError slug_exists(std::string_view slug) {
  return ProjectError::AlreadyExists("Project '" + std::string(slug) + "' already exists");
}

// Removes the half-made project folder unless the creation completed: a failed attempt must not block
// the next one with "Directory ... already exists".
class PartialFolder {
 public:
  explicit PartialFolder(fs::path dir) : dir_(std::move(dir)) {}
  PartialFolder(const PartialFolder&) = delete;
  PartialFolder& operator=(const PartialFolder&) = delete;
  ~PartialFolder() {
    if (dir_.empty()) return;
    if (auto removed = remove_dir_with_shell(dir_); !removed) {
      log().warn("Failed to remove the partly created project folder {}: {}", dir_.string(), removed.error());
    }
  }
  void keep() { dir_.clear(); }

 private:
  fs::path dir_;
};

// go mod tidy with the Go in use (the private one, or the computer's when the user chose it); skipped while
// there is none. Creation goes on whatever happens: the dev server reports a broken module soon enough.
void tidy_module(const setup::ToolRoots& roots, const fs::path& project_dir) {
  const fs::path go = setup::go_command(roots);
  std::error_code ec;
  if (!fs::exists(go, ec)) return;
  auto ran = platform::run_captured(
      {.program = go, .args = {"mod", "tidy"}, .env = setup::go_tidy_env(roots), .cwd = project_dir, .hidden = true});
  if (!ran) {
    log().warn("go mod tidy could not be started: {}", ran.error().reason);
  } else if (!ran->status.success()) {
    log().warn("go mod tidy failed: {}", ran->stderr_text);
  }
}

}  // namespace

std::expected<Project, ProjectError> create_project(const AppContext& ctx, std::string_view raw_name,
                                                    AgentTemplate agent) {
  auto named = validate_project_name(raw_name);
  if (!named) return std::unexpected(named.error());
  const std::string& name = named->name;
  const std::string& slug = named->slug;

  auto file = load_projects_file(ctx);
  if (!file) return std::unexpected(file.error());
  if (slug_taken(*file, slug)) return std::unexpected(slug_exists(slug));
  // Refuse now rather than after the copy, git and tidy when the port counter is used up.
  {
    ProjectsFile probe = *file;
    if (auto port = take_next_port(probe); !port) return std::unexpected(port.error());
  }

  auto root = projects_dir(ctx);
  if (!root) return std::unexpected(root.error());
  const fs::path project_dir = *root / slug;

  // Two creations of one slug at once: the second is refused here, and the orphan sweep leaves a
  // reserved slug's folder alone while the creation runs.
  auto reservation = SlugReservation::try_reserve(slug);
  if (!reservation) return std::unexpected(slug_exists(slug));
  const auto directory_exists = [&] {
    return ProjectError::AlreadyExists("Directory " + project_dir.string() + " already exists");
  };
  std::error_code ec;
  if (fs::exists(fs::symlink_status(project_dir, ec))) return std::unexpected(directory_exists());
  fs::create_directories(*root, ec);
  if (ec) {
    return std::unexpected(
        ProjectError::IoError("Failed to create dir " + root->string() + ": " + files::io_reason(ec)));
  }
  // Claiming the folder with one create call closes the gap between the check above and the copy.
  if (!fs::create_directory(project_dir, ec)) {
    if (!ec) return std::unexpected(directory_exists());
    return std::unexpected(
        ProjectError::IoError("Failed to create dir " + project_dir.string() + ": " + files::io_reason(ec)));
  }
  PartialFolder partial(project_dir);

  auto template_dir = find_template_dir(ctx);
  if (!template_dir) return std::unexpected(template_dir.error());
  log().info("Copying template from: {}", template_dir->string());
  if (auto copied = copy_dir_recursive(*template_dir, project_dir); !copied) return std::unexpected(copied.error());
  patch_air_toml_for_windows(project_dir);

  auto roots = setup::tool_roots(ctx);
  if (!roots) return std::unexpected(ProjectError::IoError(roots.error()));
  tidy_module(*roots, project_dir);
  init_project_repo(ctx, project_dir, name);

  auto created = update_projects_file(ctx, [&](ProjectsFile& f) -> std::expected<Project, ProjectError> {
    if (slug_taken(f, slug)) return std::unexpected(slug_exists(slug));
    auto port = take_next_port(f);
    if (!port) return std::unexpected(port.error());
    Project p;
    p.id = new_uuid_v4();
    p.name = name;
    p.slug = slug;
    p.path = project_dir.string();
    p.port = *port;
    p.template_ = agent;
    p.template_version = kCurrentTemplateVersion;
    p.created_at = now_rfc3339_utc();
    f.projects.push_back(p);
    return p;
  });
  if (!created) return std::unexpected(created.error());
  partial.keep();
  log().info("Created project '{}' at port {}", name, created->port);
  return created;
}

}  // namespace talven::projects
