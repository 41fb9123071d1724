#pragma once
// Making child processes go away. None of these fails its caller: each logs what happened (target
// talven_lib::utils::platform) and returns. They block while they work (Windows: while taskkill, netstat
// or wmic run; Linux: while /proc is scanned and the killed processes end, at most a few seconds), so
// call them inline from a command or worker thread, never from a loop.
//
// None of them ever signals the application itself or its cleanup watchdog.
//
// Log lines on Linux (Windows logs the taskkill / netstat / wmic lines of the same operations):
//   kill_process_tree
//     Info "kill_process_tree: killing pid {} and its descendants"
//     Warn "kill_process_tree: kill failed for pid {}: {}"          (already ended: "No such process (os error 3)")
//     Info "kill_process_tree: pid {} killed successfully: {}"       ("SIGKILL sent to 2 processes: 120, 121")
//   kill_process_on_port
//     Info  "kill_process_on_port: checking port {} with /proc/net/tcp"
//     Error "kill_process_on_port: failed to read /proc/net/tcp: {}"
//     Warn  "Killing stale process {} on port {}"
//     Warn  "kill_process_on_port: kill failed for pid {}: {}"
//     Info  "kill_process_on_port: killed pid {}"
//     Warn  "kill_process_on_port: port {} is held by this application itself; not killed"
//     Info  "kill_process_on_port: no process found on port {}"
//     Warn  "kill_process_on_port: port {} is held by {} (pid {}), which is not the project's; not killed"
//   kill_processes_in_dir
//     Info "kill_processes_in_dir: searching for processes in {}"
//     Info "kill_processes_in_dir: killing pid {} (executable in project dir)"
//     Info "kill_processes_in_dir: killing pid {} (command line references project dir)"
//     Warn "kill_processes_in_dir: not searching {}: not an absolute folder below the root"
//   kill_marked_processes_working_in
//     Info "kill_marked_processes_working_in: killing pid {} (started by this application, working in {})"
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace talven::platform {

// Ends a process and all its descendants at once (Windows: taskkill /T /F; Linux: the whole tree is
// stopped first so nothing can fork away, then killed with SIGKILL). Returns once they have ended.
void kill_process_tree(std::uint32_t pid);

// A process listening on a port.
struct PortListener {
  std::uint32_t pid = 0;
  std::string name;  // its program's name ("node", "talven"); "unknown" when it cannot be read
};

// Ends the processes listening on the local TCP port (IPv4 and IPv6), such as a stale dev server from
// an earlier run. The port must match exactly: 3100 never matches 31000. A process listening on both
// 0.0.0.0 and [::] is found twice: the first kill ends it, the second logs the Warn line. Only the
// listener is killed, not its tree.
//
// With `belongs`, only listeners it accepts are killed: ports are shared with every other program of
// the machine, and a listener that is not the caller's (another tool that happens to use 3100) is left
// running. Returns the listeners left alone, each once.
std::vector<PortListener> kill_process_on_port(std::uint16_t port,
                                               const std::function<bool(std::uint32_t pid)>& belongs = {});

// Ends (with their trees) every process whose program file lies inside `folder`, then every remaining
// process whose command line starts with the folder's path. Used before a project folder is deleted.
// Inside means below the folder, never a sibling that merely shares the name's beginning: deleting
// /p/shop never touches /p/shop-2.
void kill_processes_in_dir(const std::filesystem::path& folder);

// Ends (with their trees) the processes this application started, directly or through a terminal or
// dev server, whose working folder lies inside `folder`, wherever they have moved since: a server typed
// into a project's terminal as `setsid ./server &` leaves the terminal's tree at once, and would
// otherwise keep running from a project that no longer exists. Processes the application did not start
// are never touched. Linux: "started by this application" is the cleanup job's environment marker.
// Windows: does nothing; a process working in the folder blocks its removal there, and the removal's
// retries end it with kill_processes_in_dir.
void kill_marked_processes_working_in(const std::filesystem::path& folder);

}  // namespace talven::platform
