#include "utils/platform/posix/spawn_internal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "utils/files/io_error.hpp"
#include "utils/platform/posix/watchdog.hpp"

extern char** environ;

namespace talven::platform::posix {

namespace fs = std::filesystem;

namespace {

std::string reason_of(int error) { return files::io_reason(std::error_code(error, std::generic_category())); }

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnAttr {
  posix_spawnattr_t attr{};
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
};
struct FileActions {
  posix_spawn_file_actions_t actions{};
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

std::vector<char*> c_array(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const auto& s : items) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The child side of fork_exec. The application has other threads, so between fork and exec only
// async-signal-safe system calls run here: no allocation, no locks, no logging. A failure is reported to
// the parent as an errno value through `error_fd`, which closes by itself when exec succeeds.
[[noreturn]] void exec_child(const RawSpawn& spec, char* const* argv, char* const* envp, int error_fd, pid_t parent) {
  auto fail = [error_fd](int error) {
    (void)!::write(error_fd, &error, sizeof error);
    ::_exit(127);
  };
  for (int sig = 1; sig < _NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    ::sigaction(sig, &sa, nullptr);  // the C library's own signals refuse; they are reset by exec anyway
  }
  if (spec.new_session) {
    if (::setsid() < 0) fail(errno);
  } else if (spec.new_process_group) {
    if (::setpgid(0, 0) != 0) fail(errno);
  }
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  // The parent may have ended before the signal was armed: then nobody is left to want this child.
  if (::getppid() != parent) ::_exit(127);
  if (spec.cwd && ::chdir(spec.cwd->c_str()) != 0) fail(errno);
  if (spec.controlling_tty) {
    int tty = ::open(spec.controlling_tty->c_str(), O_RDWR);
    if (tty < 0) fail(errno);
    for (int target = 0; target < 3; ++target) {
      if (tty != target && ::dup2(tty, target) < 0) fail(errno);
    }
    if (tty > 2) ::close(tty);
  } else {
    // Every source descriptor is 3 or above (above_stdio), so no dup2 here overwrites a later source.
    for (int target = 0; target < 3; ++target) {
      int source = spec.stdio[static_cast<std::size_t>(target)];
      if (source == kSameAsStdoutFd) {
        if (::dup2(1, target) < 0) fail(errno);
      } else if (source >= 0) {
        if (::dup2(source, target) < 0) fail(errno);
      }
    }
  }
  // Nothing but the standard streams (and the error pipe, until exec) crosses into the program.
  if (error_fd > 3) ::close_range(3, static_cast<unsigned>(error_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(error_fd) + 1, ~0U, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(spec.path.c_str(), argv, envp);
  fail(errno);
  ::_exit(127);
}

// raw_spawn for a child that must end with the starting thread: the same guarantees as the posix_spawn
// path, plus the parent-death signal, which only code running between fork and exec can set.
std::expected<pid_t, std::string> fork_exec(const RawSpawn& spec) {
  auto argv = c_array(spec.argv);
  auto envp = c_array(spec.envp);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(reason_of(errno));
  UniqueFd error_read = above_stdio(UniqueFd(fds[0]));
  UniqueFd error_write = above_stdio(UniqueFd(fds[1]));
  // Every signal stays blocked across fork, so none of the application's handlers runs in the child
  // before its dispositions are back at their defaults.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) exec_child(spec, argv.data(), envp.data(), error_write.get(), parent);
  int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return std::unexpected(reason_of(fork_error));
  error_write.reset();
  int child_error = 0;
  ssize_t n = 0;
  do {
    n = ::read(error_read.get(), &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_error)) {
    // It never ran the program: reap it here, so a start failure leaves nothing behind.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(reason_of(child_error));
  }
  return pid;
}

}  // namespace

UniqueFd above_stdio(UniqueFd fd) {
  if (!fd.valid() || fd.get() > 2) return fd;
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return fd;
  return UniqueFd(moved);
}

std::vector<std::string> child_environment(const EnvOverrides& overrides, bool in_cleanup_job) {
  const std::string_view marker = in_cleanup_job ? cleanup_job_marker() : std::string_view();
  const std::string_view marker_name = marker.substr(0, marker.find('='));
  auto is_marker = [&](std::string_view name) { return !marker.empty() && name == marker_name; };
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    if (overrides.contains(name) || withheld_from_children(name) || is_marker(name)) continue;
    out.emplace_back(entry);
  }
  for (const auto& [name, value] : overrides) {
    if (value && !is_marker(name)) out.push_back(name + "=" + *value);
  }
  if (!marker.empty()) out.emplace_back(marker);
  return out;
}

std::expected<std::string, std::string> resolve_program(const fs::path& program, const std::vector<std::string>& envp,
                                                        const std::optional<fs::path>& cwd) {
  const std::string& text = program.native();
  if (text.empty()) return std::unexpected(reason_of(ENOENT));
  if (text.find('/') != std::string::npos) return text;
  std::string path_value;
  bool found_path = false;
  for (const auto& entry : envp) {
    if (entry.starts_with("PATH=")) {
      path_value = entry.substr(5);
      found_path = true;
    }
  }
  if (!found_path) path_value = "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path_value.size()) {
    std::size_t end = path_value.find(':', start);
    if (end == std::string::npos) end = path_value.size();
    std::string dir = path_value.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;  // an empty entry would mean "the current folder": never searched
    fs::path candidate = fs::path(dir) / program;
    if (candidate.is_relative() && cwd) candidate = *cwd / candidate;
    if (is_executable_file(candidate.native())) return candidate.native();
  }
  return std::unexpected(reason_of(ENOENT));
}

std::expected<pid_t, std::string> raw_spawn(const RawSpawn& spec) {
  if (spec.end_with_parent) return fork_exec(spec);
  FileActions fa;
  int rc = 0;
  if (spec.cwd) rc = posix_spawn_file_actions_addchdir_np(&fa.actions, spec.cwd->c_str());
  if (rc == 0 && spec.controlling_tty) {
    // Opened after setsid without O_NOCTTY, the terminal becomes the new session's controlling terminal.
    rc = posix_spawn_file_actions_addopen(&fa.actions, 0, spec.controlling_tty->c_str(), O_RDWR, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa.actions, 0, 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa.actions, 0, 2);
  } else if (rc == 0) {
    for (int target = 0; target < 3 && rc == 0; ++target) {
      int source = spec.stdio[static_cast<std::size_t>(target)];
      if (source == kSameAsStdoutFd) {
        rc = posix_spawn_file_actions_adddup2(&fa.actions, 1, target);
      } else if (source >= 0) {
        rc = posix_spawn_file_actions_adddup2(&fa.actions, source, target);
      }
    }
  }
  // Nothing but the standard streams crosses into the child: the application's sockets (the IPC
  // listener among them) and files are not close-on-exec in every library it uses.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);
  if (rc != 0) return std::unexpected(reason_of(rc));

  SpawnAttr sa;
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&sa.attr, &all);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  if (spec.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (spec.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&sa.attr, 0);
  }
  posix_spawnattr_setflags(&sa.attr, flags);

  auto argv = c_array(spec.argv);
  auto envp = c_array(spec.envp);
  pid_t pid = -1;
  rc = ::posix_spawn(&pid, spec.path.c_str(), &fa.actions, &sa.attr, argv.data(), envp.data());
  if (rc != 0) return std::unexpected(reason_of(rc));
  return pid;
}

}  // namespace talven::platform::posix
