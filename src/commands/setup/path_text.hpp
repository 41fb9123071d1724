#pragma once
#include <filesystem>
#include <string>

namespace talven::setup {

// A path as UTF-8 text for log lines and messages. Never throws: what cannot be converted is replaced.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}  // namespace talven::setup
