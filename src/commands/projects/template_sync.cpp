#include "commands/projects/template_sync.hpp"

#include <system_error>

#include "commands/projects/template.hpp"
#include "utils/files/io_error.hpp"

namespace talven::projects {

namespace fs = std::filesystem;

std::expected<std::vector<std::string>, ProjectError> sync_agent_instruction_files(const fs::path& template_dir,
                                                                                   const fs::path& project_dir) {
  std::vector<std::string> synced;
  for (std::string_view relative : kAgentInstructionFiles) {
    const fs::path from = template_dir / relative;
    const fs::path to = project_dir / relative;
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) continue;
    fs::create_directories(to.parent_path(), ec);
    if (ec) {
      return std::unexpected(
          ProjectError::IoError("Failed to create dir for " + std::string(relative) + ": " + files::io_reason(ec)));
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      return std::unexpected(ProjectError::IoError("Failed to sync " + std::string(relative) + ": " + files::io_reason(ec)));
    }
    synced.emplace_back(relative);
  }
  return synced;
}

}  // namespace talven::projects
