// Builds without a desktop window (TALVEN_WITH_WINDOW off): the application always serves its UI to a
// browser.
#include "shell/window.hpp"

namespace talven::shell {

std::expected<std::unique_ptr<WindowShell>, std::string> open_window_shell(AppContext&, const WindowConfig&) {
  return std::unexpected(std::string("this build has no desktop window"));
}

}  // namespace talven::shell
