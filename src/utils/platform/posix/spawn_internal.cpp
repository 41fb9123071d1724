#include "utils/platform/posix/spawn_internal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "utils/files/io_error.hpp"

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

}  // namespace

UniqueFd above_stdio(UniqueFd fd) {
  if (!fd.valid() || fd.get() > 2) return fd;
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return fd;
  return UniqueFd(moved);
}

std::vector<std::string> child_environment(const EnvOverrides& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    if (overrides.contains(name)) continue;
    out.emplace_back(entry);
  }
  for (const auto& [name, value] : overrides) {
    if (value) out.push_back(name + "=" + *value);
  }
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
