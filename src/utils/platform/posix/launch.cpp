#include "utils/platform/launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "utils/files/io_error.hpp"

extern char** environ;

namespace talven::platform {

namespace {

std::string quoted_name(const std::string& program) { return "`" + program + "`"; }

}  // namespace

std::expected<void, std::string> launch_detached(const std::vector<std::string>& argv,
                                                 std::chrono::milliseconds settle) {
  if (argv.empty() || argv.front().empty()) return std::unexpected(std::string("no program to run"));
  std::vector<std::string> args = argv;
  std::vector<char*> c_argv;
  for (auto& a : args) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The application ignores SIGPIPE and the toolkit may block signals; the child starts with defaults.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, c_argv[0], &actions, &attr, c_argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    return std::unexpected("cannot run " + quoted_name(argv.front()) + ": " +
                           files::io_reason(std::error_code(rc, std::generic_category())));
  }

  auto deadline = std::chrono::steady_clock::now() + settle;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      if (WIFEXITED(status)) {
        return std::unexpected(quoted_name(argv.front()) + " exited with code " + std::to_string(WEXITSTATUS(status)));
      }
      return std::unexpected(quoted_name(argv.front()) + " was ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (r < 0) return {};
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running (a browser started in the foreground): collect its exit whenever it comes.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::expected<void, std::string> open_with_system_handler(const std::string&) {
  return std::unexpected(std::string("no program to open URLs is configured (TALVEN_OPENER)"));
}

std::expected<std::string, std::string> current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running executable: " + files::io_reason(ec));
  return p.string();
}

}  // namespace talven::platform
