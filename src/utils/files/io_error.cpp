#include "utils/files/io_error.hpp"

#include <cerrno>

namespace talven::files {

std::string io_reason(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  }
  return ec.message();
}

std::string last_os_error() { return io_reason(std::error_code(errno, std::generic_category())); }

}  // namespace talven::files
