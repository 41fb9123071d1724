#include "utils/platform/launch.hpp"

#include <filesystem>

#include "utils/files/io_error.hpp"

namespace talven::platform {

std::expected<void, std::string> open_with_system_handler(const std::string&) {
  return std::unexpected(std::string("no program to open URLs is configured (TALVEN_OPENER)"));
}

std::expected<std::string, std::string> current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running executable: " + files::io_reason(ec));
  return p.string();
}

}  // namespace talven::platform
