#include "shell/opener.hpp"

namespace talven::shell {

// Placeholder until the desktop shell lands.
std::expected<void, std::string> open_url(const Settings&, const std::string&) {
  return std::unexpected(std::string("opening URLs is not available in this build"));
}

}  // namespace talven::shell
