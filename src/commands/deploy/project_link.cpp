#include "commands/deploy/project_link.hpp"

#include <system_error>

#include "commands/projects/store.hpp"

namespace talven::deploy {

namespace fs = std::filesystem;

std::expected<DeployProjectInfo, DeployError> read_project_info(const AppContext& ctx, std::string_view project_id) {
  auto path = projects::projects_file_path(ctx);
  if (!path) return std::unexpected(DeployError::ServerError(path.error().message));
  std::error_code ec;
  if (!fs::exists(*path, ec)) return std::unexpected(DeployError::ServerError("Projects file not found"));
  auto file = projects::load_projects_file(ctx);
  if (!file) return std::unexpected(DeployError::ServerError(file.error().message));
  const Project* project = projects::find_project(*file, project_id);
  if (project == nullptr) return std::unexpected(DeployError::ServerError("Project not found"));
  return DeployProjectInfo{std::string(to_string(project->template_)), fs::path(project->path),
                           project->deployed_slug};
}

std::expected<void, LinkError> set_deployed_slug(const AppContext& ctx, std::string_view project_id,
                                                 std::optional<std::string> slug) {
  bool loaded = false;
  auto result = projects::update_projects_file(ctx, [&](ProjectsFile& file) -> std::expected<void, ProjectError> {
    loaded = true;
    Project* project = projects::find_project(file, project_id);
    // Not an error for the caller: there is simply nothing to link, and nothing to save.
    if (project == nullptr) return std::unexpected(ProjectError::NotFound("Project not found"));
    project->deployed_slug = std::move(slug);
    return {};
  });
  if (result) return {};
  if (!loaded) return std::unexpected(LinkError{LinkError::Step::Load, result.error().message});
  if (result.error().kind == ProjectError::Kind::NotFound) return {};
  return std::unexpected(LinkError{LinkError::Step::Save, result.error().message});
}

}  // namespace talven::deploy
