#include "utils/platform/remove_tree.hpp"

#include <system_error>

#include "utils/platform/process.hpp"
#include "utils/text/utf8.hpp"

namespace talven::platform {

namespace {

std::string trim(std::string s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && space(s[start])) ++start;
  return s.substr(start);
}

}  // namespace

// The command interpreter's rmdir removes read-only files and does not descend into junctions, and it
// reports a file another program holds open in words the user recognises.
std::expected<void, std::string> remove_directory_tree(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) return {};
  auto ran = run_captured({.program = "cmd", .args = {"/C", "rmdir", "/s", "/q", text::path_to_utf8_lossy(dir)}, .hidden = true});
  if (!ran) return std::unexpected(ran.error().reason);
  if (!ran->status.success()) return std::unexpected(trim(ran->stderr_text));
  return {};
}

}  // namespace talven::platform
