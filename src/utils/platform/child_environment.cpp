#include <boost/beast/core/string.hpp>

#include "utils/platform/process.hpp"

namespace talven::platform {

bool withheld_from_children(std::string_view name) {
  // The IPC server's own settings (TALVEN_IPC_TOKEN fixes its token): whoever holds them drives the backend.
  constexpr std::string_view kPrefix = "TALVEN_IPC_";
  return name.size() >= kPrefix.size() && boost::beast::iequals(name.substr(0, kPrefix.size()), kPrefix);
}

}  // namespace talven::platform
