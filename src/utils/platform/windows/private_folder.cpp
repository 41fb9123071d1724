#include "utils/platform/private_folder.hpp"

#include <system_error>

#include "utils/files/io_error.hpp"

namespace talven::platform {

std::expected<void, std::string> create_private_folder(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::create_directory(path, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return std::unexpected(files::io_reason(ec));
  }
  return {};
}

}  // namespace talven::platform
