#include "commands/setup/path_text.hpp"

namespace talven::setup {

std::string path_text(const std::filesystem::path& path) {
  try {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (...) {
    return "<unprintable path>";
  }
}

}  // namespace talven::setup
