#include "utils/platform/kill.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/io_error.hpp"
#include "utils/platform/posix/proc_scan.hpp"
#include "utils/platform/process_info.hpp"
#include "utils/platform/posix/watchdog.hpp"

namespace talven::platform {

namespace fs = std::filesystem;
using namespace posix;

namespace {

auto& log() { return logging::get(log_target::kPlatform); }

const std::string kNoSuchProcess = files::io_reason(std::error_code(ESRCH, std::generic_category()));

// The application and its watchdog are never signalled, whatever a caller passes.
bool is_protected(pid_t pid) {
  return pid == ::getpid() || pid == cleanup_watchdog_pid();
}

// A u32 from a caller as a pid that names one process: 0 and values above INT_MAX would make kill(2)
// address a process group instead.
std::optional<pid_t> as_single_pid(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Waits (briefly) until the killed processes have ended, so the caller can reuse their port or delete
// their folder right away. A zombie has ended: its descriptors are closed.
void wait_until_ended(const std::vector<pid_t>& pids) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    bool any = std::any_of(pids.begin(), pids.end(), [](pid_t p) { return is_running(p); });
    if (!any || std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::multimap<pid_t, pid_t> children_by_parent() {
  std::multimap<pid_t, pid_t> out;
  for (pid_t pid : list_pids()) {
    if (auto st = read_stat(pid)) out.emplace(st->ppid, pid);
  }
  return out;
}

std::string join_pids(const std::vector<pid_t>& pids) {
  std::string out;
  for (pid_t p : pids) {
    if (!out.empty()) out += ", ";
    out += std::to_string(p);
  }
  return out;
}

}  // namespace

void kill_process_tree(std::uint32_t pid_arg) {
  log().info("kill_process_tree: killing pid {} and its descendants", pid_arg);
  auto root = as_single_pid(pid_arg);
  if (!root) {
    log().warn("kill_process_tree: kill failed for pid {}: {}", pid_arg, "not a valid process id");
    return;
  }
  if (is_protected(*root)) {
    log().warn("kill_process_tree: kill failed for pid {}: {}", pid_arg, "it is this application or its watchdog");
    return;
  }
  if (!is_running(*root)) {
    log().warn("kill_process_tree: kill failed for pid {}: {}", pid_arg, kNoSuchProcess);
    return;
  }
  // Stop the root, then every descendant found, and look again until the tree stops growing: a stopped
  // process cannot fork, and killing the root first would hand its children to init, out of reach.
  if (::kill(*root, SIGSTOP) != 0) {
    log().warn("kill_process_tree: kill failed for pid {}: {}", pid_arg, files::last_os_error());
    return;
  }
  std::vector<pid_t> tree{*root};
  std::set<pid_t> known{*root};
  for (bool grew = true; grew;) {
    grew = false;
    auto children = children_by_parent();
    for (std::size_t i = 0; i < tree.size(); ++i) {
      auto [first, last] = children.equal_range(tree[i]);
      for (auto it = first; it != last; ++it) {
        pid_t child = it->second;
        if (is_protected(child) || !known.insert(child).second) continue;
        ::kill(child, SIGSTOP);
        tree.push_back(child);
        grew = true;
      }
    }
  }
  std::vector<pid_t> killed;
  for (pid_t p : tree) {
    if (::kill(p, SIGKILL) == 0) killed.push_back(p);
  }
  wait_until_ended(killed);
  log().info("kill_process_tree: pid {} killed successfully: {}", pid_arg,
             "SIGKILL sent to " + std::to_string(killed.size()) + (killed.size() == 1 ? " process: " : " processes: ") +
                 join_pids(killed));
}

std::vector<PortListener> kill_process_on_port(std::uint16_t port, const std::function<bool(std::uint32_t)>& belongs) {
  std::vector<PortListener> left;
  log().info("kill_process_on_port: checking port {} with /proc/net/tcp", port);
  std::vector<std::uint64_t> inodes;
  std::string first_error;
  bool any_table = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table, std::ios::binary);
    if (!in) {
      if (first_error.empty()) first_error = std::string(table) + ": " + files::last_os_error();
      continue;
    }
    any_table = true;
    std::ostringstream text;
    text << in.rdbuf();
    auto found = parse_listening_inodes(text.str(), port);
    inodes.insert(inodes.end(), found.begin(), found.end());
  }
  if (!any_table) {
    log().error("kill_process_on_port: failed to read /proc/net/tcp: {}", first_error);
    return left;
  }
  auto owners = socket_owners(inodes);
  bool found_any = false;
  for (std::uint64_t inode : inodes) {
    auto it = owners.find(inode);
    if (it == owners.end()) continue;
    for (pid_t pid : it->second) {
      found_any = true;
      if (is_protected(pid)) {
        log().warn("kill_process_on_port: port {} is held by this application itself; not killed", port);
        continue;
      }
      const auto id = static_cast<std::uint32_t>(pid);
      if (belongs && is_running(pid) && !belongs(id)) {
        if (std::none_of(left.begin(), left.end(), [&](const PortListener& l) { return l.pid == id; })) {
          PortListener listener{id, process_name(id)};
          log().warn("kill_process_on_port: port {} is held by {} (pid {}), which is not the project's; not killed", port,
                     listener.name, pid);
          left.push_back(std::move(listener));
        }
        continue;
      }
      log().warn("Killing stale process {} on port {}", pid, port);
      // The second listener of a process (IPv4 and IPv6) finds it already ended.
      if (!is_running(pid)) {
        log().warn("kill_process_on_port: kill failed for pid {}: {}", pid, kNoSuchProcess);
        continue;
      }
      if (::kill(pid, SIGKILL) != 0) {
        log().warn("kill_process_on_port: kill failed for pid {}: {}", pid, files::last_os_error());
        continue;
      }
      wait_until_ended({pid});
      log().info("kill_process_on_port: killed pid {}", pid);
    }
  }
  if (!found_any) log().info("kill_process_on_port: no process found on port {}", port);
  return left;
}

namespace {

// /proc reports resolved paths: a folder is compared as given and as resolved (a project under a
// symlinked folder).
std::vector<fs::path> folder_forms(const fs::path& given) {
  std::vector<fs::path> forms{given};
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(given, ec);
  if (!ec && resolved != given && resolved != resolved.root_path()) forms.push_back(resolved);
  return forms;
}

}  // namespace

void kill_processes_in_dir(const fs::path& folder) {
  log().info("kill_processes_in_dir: searching for processes in {}", folder.string());
  fs::path given = folder.lexically_normal();
  if (!given.is_absolute() || given == given.root_path()) {
    log().warn("kill_processes_in_dir: not searching {}: not an absolute folder below the root", folder.string());
    return;
  }
  const std::vector<fs::path> forms = folder_forms(given);

  for (pid_t pid : list_pids()) {
    if (is_protected(pid) || !is_running(pid)) continue;
    auto exe = read_exe(pid);
    if (!exe) continue;
    if (std::any_of(forms.begin(), forms.end(), [&](const fs::path& f) { return path_is_within(*exe, f); })) {
      log().info("kill_processes_in_dir: killing pid {} (executable in project dir)", pid);
      kill_process_tree(static_cast<std::uint32_t>(pid));
    }
  }
  for (pid_t pid : list_pids()) {
    if (is_protected(pid) || !is_running(pid)) continue;
    auto cmdline = read_cmdline(pid);
    if (!cmdline) continue;
    if (std::any_of(forms.begin(), forms.end(),
                    [&](const fs::path& f) { return command_line_starts_with_folder(*cmdline, f.native()); })) {
      log().info("kill_processes_in_dir: killing pid {} (command line references project dir)", pid);
      kill_process_tree(static_cast<std::uint32_t>(pid));
    }
  }
}

namespace {

// Whether the process's environment holds exactly this entry. Unreadable (another user's, or ended)
// never matches.
bool environment_contains(pid_t pid, std::string_view entry) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return false;
  std::string item;
  while (std::getline(in, item, '\0')) {
    if (item == entry) return true;
  }
  return false;
}

}  // namespace

void kill_marked_processes_working_in(const fs::path& folder) {
  const std::string_view marker = cleanup_job_marker();
  fs::path given = folder.lexically_normal();
  if (marker.empty() || !given.is_absolute() || given == given.root_path()) return;
  const std::vector<fs::path> forms = folder_forms(given);

  for (pid_t pid : list_pids()) {
    if (is_protected(pid) || !is_running(pid)) continue;
    std::error_code cwd_error;
    const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", cwd_error);
    if (cwd_error) continue;
    if (std::none_of(forms.begin(), forms.end(), [&](const fs::path& f) { return path_is_within(cwd, f); })) continue;
    if (!environment_contains(pid, marker)) continue;
    log().info("kill_marked_processes_working_in: killing pid {} (started by this application, working in {})",
               pid, folder.string());
    kill_process_tree(static_cast<std::uint32_t>(pid));
  }
}

}  // namespace talven::platform
