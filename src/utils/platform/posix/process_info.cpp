#include "utils/platform/process_info.hpp"

#include <sys/types.h>

#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "utils/platform/posix/proc_scan.hpp"

namespace talven::platform {

namespace fs = std::filesystem;

bool process_works_in_folder(std::uint32_t pid, const fs::path& folder) {
  const auto id = static_cast<pid_t>(pid);
  if (!posix::is_running(id)) return true;
  std::error_code ec;
  // /proc shows resolved paths, so the folder is resolved too.
  const fs::path resolved = fs::weakly_canonical(folder, ec);
  const fs::path& root = ec ? folder : resolved;
  std::string cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec).string();
  // A folder removed while the process still works in it reads as "<path> (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (cwd.ends_with(kDeleted)) cwd.resize(cwd.size() - kDeleted.size());
  if (!ec && posix::path_is_within(cwd, root)) return true;
  auto exe = posix::read_exe(id);
  return exe && posix::path_is_within(*exe, root);
}

std::string process_name(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return "unknown";
  return name;
}

}  // namespace talven::platform
