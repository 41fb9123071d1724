#include "commands/projects/store.hpp"

#include <system_error>

#include "utils/files/io_error.hpp"
#include "utils/files/write.hpp"

namespace talven::projects {

namespace fs = std::filesystem;

std::expected<fs::path, ProjectError> projects_file_path(const AppContext& ctx) {
  auto dir = ctx.app_data_dir();
  if (!dir) return std::unexpected(ProjectError::IoError("Failed to get app data dir: " + dir.error()));
  return *dir / "projects.json";
}

std::expected<fs::path, ProjectError> projects_dir(const AppContext& ctx) {
  auto dir = ctx.app_data_dir();
  if (!dir) return std::unexpected(ProjectError::IoError("Failed to get app data dir: " + dir.error()));
  return *dir / "projects";
}

std::expected<ProjectsFile, ProjectError> load_projects_file(const AppContext& ctx) {
  auto path = projects_file_path(ctx);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  auto status = fs::status(*path, ec);
  if (ec || status.type() == fs::file_type::not_found) return ProjectsFile{};  // no file yet: the empty registry
  auto text = files::read_all(*path);
  if (!text) return std::unexpected(ProjectError::IoError("Failed to read projects file: " + text.error()));
  auto json = parse_json(*text, {.reject_duplicate_keys = true});
  if (!json) return std::unexpected(ProjectError::IoError("Failed to parse projects file: " + json.error()));
  auto file = projects_file_from_json(*json);
  if (!file) return std::unexpected(ProjectError::IoError("Failed to parse projects file: " + file.error()));
  return std::move(*file);
}

std::expected<void, ProjectError> save_projects_file(const AppContext& ctx, const ProjectsFile& file) {
  auto path = projects_file_path(ctx);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(ProjectError::IoError("Failed to create directory: " + files::io_reason(ec)));
  std::string text = dump_pretty(to_json(file));
  // Written through a temporary file and a rename: a crash mid-save leaves the previous registry whole
  // rather than a truncated file that every later load would refuse.
  auto written = files::write_replacing(*path, text);
  if (!written) return std::unexpected(ProjectError::IoError("Failed to write projects file: " + written.error().reason));
  return {};
}

std::mutex& projects_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::expected<std::uint16_t, ProjectError> take_next_port(ProjectsFile& file) {
  if (file.next_port == 0) {
    return std::unexpected(ProjectError::ValidationError(
        "No project port left: every port up to 65535 has been given to a project"));
  }
  std::uint16_t port = file.next_port;
  file.next_port = static_cast<std::uint16_t>(port == 0xFFFF ? 0 : port + 1);
  return port;
}

Project* find_project(ProjectsFile& file, std::string_view id) {
  for (auto& p : file.projects) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

std::expected<std::vector<Project>, ProjectError> list_projects(const AppContext& ctx) {
  auto file = load_projects_file(ctx);
  if (!file) return std::unexpected(file.error());
  return std::move(file->projects);
}

}  // namespace talven::projects
