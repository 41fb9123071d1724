#include "commands/projects/remove_dir.hpp"

#include "utils/platform/remove_tree.hpp"

namespace talven::projects {

std::expected<void, std::string> remove_dir_with_shell(const std::filesystem::path& dir) {
  return platform::remove_directory_tree(dir);
}

}  // namespace talven::projects
