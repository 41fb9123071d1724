#include "utils/platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace talven::platform {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

fs::path passwd_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    return fs::path(result->pw_dir);
  }
  return {};
}

}  // namespace

fs::path profile_folder() {
  std::string home = env("HOME");
  if (!home.empty() && home.front() == '/') return fs::path(home);
  return passwd_home();
}

std::expected<fs::path, std::string> roaming_app_data_folder() {
  // The XDG rule: a relative XDG_DATA_HOME is invalid and ignored.
  std::string xdg = env("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return fs::path(xdg);
  fs::path home = profile_folder();
  if (home.empty()) return std::unexpected(std::string("could not determine the home directory"));
  return home / ".local" / "share";
}

std::expected<fs::path, std::string> local_app_data_folder() { return roaming_app_data_folder(); }

fs::path executable_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

}  // namespace talven::platform
