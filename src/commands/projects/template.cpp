#include "commands/projects/template.hpp"

#include <system_error>

#include "utils/platform/known_folders.hpp"

namespace talven::projects {

namespace fs = std::filesystem;

namespace {

std::expected<fs::path, std::string> resource_dir(const AppContext& ctx) {
  if (ctx.settings().resource_dir) return *ctx.settings().resource_dir;
  fs::path exe_dir = platform::executable_folder();
  if (exe_dir.empty()) return std::unexpected(std::string("the executable's folder is unknown"));
  return exe_dir;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

std::expected<fs::path, ProjectError> find_template_dir(const AppContext& ctx) {
  auto resources = resource_dir(ctx);
  if (!resources) return std::unexpected(ProjectError::IoError("Failed to get resource dir: " + resources.error()));
  fs::path shipped = *resources / kTemplateFolderName;
  if (is_dir(shipped)) return shipped;
  // Development builds run from the build tree, where nothing has been installed beside the executable.
  fs::path development = fs::path(TALVEN_SOURCE_DIR) / kTemplateFolderName;
  if (is_dir(development)) return development;
  return std::unexpected(ProjectError::NotFound("Go workspace template not found at " + shipped.string() + " or " +
                                                development.string()));
}

}  // namespace talven::projects
