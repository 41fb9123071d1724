#pragma once
// The POSIX spawn primitive shared by process.cpp and pty.cpp: posix_spawn with the guarantees every
// child of this application gets (default signal dispositions, empty signal mask, no inherited
// descriptor beyond its standard streams). glibc runs it as vfork + exec and reports a failed exec,
// chdir or open as the call's error, so a missing program never looks like a child exiting with 127.
#include <sys/types.h>

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/platform/posix/unique_fd.hpp"
#include "utils/platform/process.hpp"

namespace talven::platform::posix {

inline constexpr int kInheritFd = -1;
inline constexpr int kSameAsStdoutFd = -2;

struct RawSpawn {
  std::string path;               // what execve gets (resolved already)
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> envp;  // NAME=value
  std::optional<std::filesystem::path> cwd;
  // Descriptor to become 0, 1, 2 in the child (each >= 3), kInheritFd, or kSameAsStdoutFd for 2.
  std::array<int, 3> stdio{kInheritFd, kInheritFd, kInheritFd};
  bool new_process_group = false;
  // A new session whose controlling terminal is `controlling_tty` (opened as 0, 1 and 2); for shells.
  bool new_session = false;
  std::optional<std::string> controlling_tty;
  // SIGKILL when the starting thread ends (PR_SET_PDEATHSIG). posix_spawn cannot set it, so such a child
  // is started with fork and exec instead.
  bool end_with_parent = false;
};

// The child's pid, or the system's reason.
[[nodiscard]] std::expected<pid_t, std::string> raw_spawn(const RawSpawn& spec);

// The application's environment with the overrides applied, as NAME=value entries. With `in_cleanup_job`,
// the cleanup job's marker (watchdog.hpp) comes last, over any marker of an outer instance the
// application itself inherited: the child and all it starts end with this application.
[[nodiscard]] std::vector<std::string> child_environment(const EnvOverrides& overrides, bool in_cleanup_job);

// The file execve should run: `program` as given when it contains a slash, else the first executable
// file of that name in the PATH of `envp` (relative PATH entries are taken relative to `cwd`).
[[nodiscard]] std::expected<std::string, std::string> resolve_program(const std::filesystem::path& program,
                                                                      const std::vector<std::string>& envp,
                                                                      const std::optional<std::filesystem::path>& cwd);

// A descriptor referring to the process (pidfd_open), or an empty one where the kernel has none.
[[nodiscard]] UniqueFd open_pidfd(pid_t pid);

// A Child for a pid started by raw_spawn (wait, kill and background reaping as for spawn's children).
[[nodiscard]] Child adopt_child(pid_t pid);

// Moves a descriptor to 3 or above (close-on-exec), so dup2 onto 0-2 in the child never clobbers it.
[[nodiscard]] UniqueFd above_stdio(UniqueFd fd);

}  // namespace talven::platform::posix
