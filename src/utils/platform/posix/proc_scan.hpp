#pragma once
// Reading the process table and the TCP tables from /proc: the Linux counterparts of the Windows tools
// (tasklist trees, netstat -ano, wmic) that the kill helpers use.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talven::platform::posix {

// Every process id in /proc, ascending.
[[nodiscard]] std::vector<pid_t> list_pids();

struct ProcStat {
  char state = '?';  // R, S, D, Z, T ...
  pid_t ppid = 0;
  pid_t pgrp = 0;
};
// /proc/<pid>/stat, or none when the process is gone.
[[nodiscard]] std::optional<ProcStat> read_stat(pid_t pid);

// True while the process exists and has not ended (a zombie has ended: it only waits to be reaped).
[[nodiscard]] bool is_running(pid_t pid);

// The program file (/proc/<pid>/exe) with the kernel's " (deleted)" mark removed: a dev server whose
// binary was just rebuilt still counts as started from the project folder. None when unreadable.
[[nodiscard]] std::optional<std::filesystem::path> read_exe(pid_t pid);

// The command line with its arguments joined by single spaces; none when unreadable or empty.
[[nodiscard]] std::optional<std::string> read_cmdline(pid_t pid);

// From the text of /proc/net/tcp or /proc/net/tcp6: the socket inodes of the entries in LISTEN state
// whose local port is exactly `port`, in file order.
[[nodiscard]] std::vector<std::uint64_t> parse_listening_inodes(std::string_view table, std::uint16_t port);

// For each of the given socket inodes, the processes holding it open (ascending pids). Processes whose
// descriptors cannot be read (another user's) are skipped.
[[nodiscard]] std::map<std::uint64_t, std::vector<pid_t>> socket_owners(const std::vector<std::uint64_t>& inodes);

// True when `path` is `folder` itself or lies below it, compared component by component.
[[nodiscard]] bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// True when the command line starts with the folder's path followed by its end, a '/' or a space.
[[nodiscard]] bool command_line_starts_with_folder(std::string_view command_line, std::string_view folder);

}  // namespace talven::platform::posix
