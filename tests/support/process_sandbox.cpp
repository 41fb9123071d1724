#include "support/process_sandbox.hpp"

#include "support/temp_dir.hpp"
#include "utils/platform/posix/proc_scan.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace talven::testing {

namespace fs = std::filesystem;

namespace {

void set(const char* name, const fs::path& value) { ::setenv(name, value.c_str(), 1); }

fs::path make_folder(const fs::path& path, fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(path);
  fs::permissions(path, perms);
  return path;
}

// WebKit's helper processes of the in-process window tests are children of the test program and live
// until it ends; the network process writes its disk cache under the test's folder when it notices, after
// the folder is gone, and so made it again. Whatever this program still has running is ended first.
void end_children() {
  std::vector<pid_t> children;
  for (pid_t pid : platform::posix::list_pids()) {
    if (auto stat = platform::posix::read_stat(pid); stat && stat->ppid == ::getpid()) children.push_back(pid);
  }
  for (pid_t pid : children) ::kill(pid, SIGKILL);
  for (pid_t pid : children) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace

ProcessSandbox::ProcessSandbox() {
  const char* inherited = std::getenv("TMPDIR");
  fs::path base = inherited != nullptr && inherited[0] == '/' ? fs::path(inherited) : fs::path("/tmp");
  // Short: the single-instance socket path under it must stay within the 107 bytes of a socket address.
  std::string pattern = (base / "tt-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("cannot make the test folder " + pattern + ": " + std::strerror(errno));
  }
  root_ = buffer.data();

  // The developer's own settings (a data folder, a service address, a UI folder) must not reach the tests.
  // The settings of the test run itself stay: the scripts that run the long settings pass them.
  constexpr std::string_view kTestRunSettings[] = {"TALVEN_CRASH_ROUNDS", "TALVEN_CRASH_SEED", "TALVEN_REAL_CLAUDE",
                                                   "TALVEN_TEST_APP_BINARY", "TALVEN_TEST_SERVICE_BINARY"};
  std::vector<std::string> talven_names;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    if (!name.starts_with("TALVEN_")) continue;
    if (std::find(std::begin(kTestRunSettings), std::end(kTestRunSettings), name) != std::end(kTestRunSettings)) continue;
    talven_names.emplace_back(name);
  }
  for (const auto& name : talven_names) ::unsetenv(name.c_str());

  fs::path home = make_folder(root_ / "home");
  set("TMPDIR", make_folder(root_ / "tmp"));
  set("HOME", home);
  set("XDG_CONFIG_HOME", make_folder(home / ".config"));
  set("XDG_DATA_HOME", make_folder(home / ".local" / "share"));
  set("XDG_STATE_HOME", make_folder(home / ".local" / "state"));
  set("XDG_CACHE_HOME", make_folder(home / ".cache"));
  set("XDG_RUNTIME_DIR", make_folder(root_ / "run"));
  ::unsetenv("XDG_DATA_DIRS");
  ::unsetenv("XDG_CONFIG_DIRS");
  // A bus address nothing listens on: code that looks for the session bus finds none, and nothing can
  // start one for it. Tests that need a bus start a private one (DbusSession).
  set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "run" / "no-session-bus").string());
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
}

ProcessSandbox::~ProcessSandbox() {
  end_children();
  remove_tree(root_);
}

ScopedTempFolder::ScopedTempFolder(const fs::path& dir) {
  if (const char* v = std::getenv("TMPDIR")) {
    had_value_ = true;
    previous_ = v;
  }
  set("TMPDIR", dir);
}

ScopedTempFolder::~ScopedTempFolder() {
  if (had_value_) {
    ::setenv("TMPDIR", previous_.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace talven::testing
