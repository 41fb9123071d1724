#include "commands/projects/copy_dir.hpp"

#include <system_error>

#include "utils/files/io_error.hpp"

namespace talven::projects {

namespace fs = std::filesystem;

std::expected<void, ProjectError> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) {
    return std::unexpected(
        ProjectError::IoError("Failed to create dir " + destination.string() + ": " + files::io_reason(ec)));
  }
  fs::directory_iterator it(source, ec);
  if (ec) {
    return std::unexpected(ProjectError::IoError("Failed to read dir " + source.string() + ": " + files::io_reason(ec)));
  }
  for (const fs::directory_iterator end; it != end;) {
    const fs::path from = it->path();
    const fs::path to = destination / from.filename();
    std::error_code type_ec;
    const bool is_folder = it->is_directory(type_ec);  // follows links
    if (type_ec && type_ec != std::errc::no_such_file_or_directory) {
      return std::unexpected(ProjectError::IoError("Failed to read entry: " + files::io_reason(type_ec)));
    }
    if (is_folder) {
      if (auto copied = copy_dir_recursive(from, to); !copied) return copied;
    } else if (from.extension() != ".db") {
      std::error_code copy_ec;
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, copy_ec);
      if (copy_ec) {
        return std::unexpected(ProjectError::IoError("Failed to copy " + from.string() + " -> " + to.string() + ": " +
                                                     files::io_reason(copy_ec)));
      }
    }
    it.increment(ec);
    if (ec) return std::unexpected(ProjectError::IoError("Failed to read entry: " + files::io_reason(ec)));
  }
  return {};
}

}  // namespace talven::projects
