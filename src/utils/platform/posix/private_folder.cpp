#include "utils/platform/private_folder.hpp"

#include <sys/stat.h>

#include "utils/files/io_error.hpp"

namespace talven::platform {

std::expected<void, std::string> create_private_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return std::unexpected(files::last_os_error());
  // The umask can only take bits away, but be explicit: nobody else may list or enter it.
  if (::chmod(path.c_str(), 0700) != 0) return std::unexpected(files::last_os_error());
  return {};
}

}  // namespace talven::platform
