#pragma once
// projects.json: the project registry in AppDataDir. Reads may happen at any time (saves replace the file
// through a rename, so a reader never sees half a file). Every change goes through update_projects_file,
// which holds one process-wide lock from load to save so two changes made at once cannot lose each other.
#include <expected>
#include <filesystem>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/context.hpp"
#include "types/errors.hpp"
#include "types/project.hpp"

namespace talven::projects {

[[nodiscard]] std::expected<std::filesystem::path, ProjectError> projects_file_path(const AppContext& ctx);
[[nodiscard]] std::expected<std::filesystem::path, ProjectError> projects_dir(const AppContext& ctx);

// A missing file is the empty registry with next_port 3100; nothing is written.
[[nodiscard]] std::expected<ProjectsFile, ProjectError> load_projects_file(const AppContext& ctx);
// Replaces the whole file. Callers that change the registry use update_projects_file instead.
[[nodiscard]] std::expected<void, ProjectError> save_projects_file(const AppContext& ctx, const ProjectsFile& file);

// The lock behind update_projects_file, for the rare caller that must hold it across other work.
[[nodiscard]] std::mutex& projects_file_mutex();

// Load, change, save as one step under the process-wide lock. `change` receives the registry and returns
// std::expected<R, ProjectError>; on error nothing is saved and the error is returned.
template <class Change>
auto update_projects_file(const AppContext& ctx, Change&& change)
    -> std::invoke_result_t<Change, ProjectsFile&> {
  using Result = std::invoke_result_t<Change, ProjectsFile&>;
  std::lock_guard lock(projects_file_mutex());
  auto file = load_projects_file(ctx);
  if (!file) return Result(std::unexpect, std::move(file.error()));
  auto result = std::forward<Change>(change)(*file);
  if (!result) return result;
  if (auto saved = save_projects_file(ctx, *file); !saved) return Result(std::unexpect, std::move(saved.error()));
  return result;
}

// Takes the registry's next port for a new project and advances the counter. Port 0 is never handed
// out: once 65535 has been given the counter stays exhausted and creation fails with a ValidationError.
[[nodiscard]] std::expected<std::uint16_t, ProjectError> take_next_port(ProjectsFile& file);

// The first project whose id equals `id` exactly, or null.
[[nodiscard]] Project* find_project(ProjectsFile& file, std::string_view id);

// The list_projects command: the registry's projects in file order, as stored.
[[nodiscard]] std::expected<std::vector<Project>, ProjectError> list_projects(const AppContext& ctx);

}  // namespace talven::projects
