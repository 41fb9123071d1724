#include "utils/platform/kill.hpp"

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include <algorithm>

#include "utils/platform/process.hpp"
#include "utils/platform/process_info.hpp"
#include "utils/platform/win_tool_output.hpp"
#include "utils/platform/windows/win_base.hpp"
#include "utils/text/utf8.hpp"

namespace talven::platform {

namespace fs = std::filesystem;

namespace {

auto& log() { return logging::get(log_target::kPlatform); }

// Tool runs: hidden, no input, output captured, waited for.
std::expected<CapturedOutput, SpawnError> run_tool(std::wstring_view relative_program, std::vector<std::string> args,
                                                   EnvOverrides env = {}) {
  return run_captured({.program = fs::path(win::system_program(relative_program)),
                       .args = std::move(args),
                       .env = std::move(env),
                       .hidden = true});
}

bool is_self(std::uint32_t pid) { return pid == ::GetCurrentProcessId(); }

// The pids of the processes a WQL filter selects: wmic when present, else the same query through
// PowerShell's CIM cmdlets (wmic is gone from recent Windows builds). The filter travels in an
// environment variable, never as PowerShell code. None when neither tool can be started.
std::optional<std::vector<std::uint32_t>> query_process_ids(const std::string& filter) {
  auto wmic = run_tool(L"wbem\\wmic.exe", {"process", "where", filter, "get", "ProcessId", "/format:list"});
  if (wmic) return parse_wmic_process_ids(wmic->stdout_text);
  auto ps = run_tool(L"WindowsPowerShell\\v1.0\\powershell.exe",
                     {"-NoProfile", "-NonInteractive", "-Command",
                      "Get-CimInstance -ClassName Win32_Process -Filter $env:TALVEN_WQL_FILTER | "
                      "ForEach-Object { 'ProcessId=' + $_.ProcessId }"},
                     {{"TALVEN_WQL_FILTER", filter}});
  if (ps) return parse_wmic_process_ids(ps->stdout_text);
  return std::nullopt;
}

}  // namespace

void kill_process_tree(std::uint32_t pid) {
  log().info("kill_process_tree: taskkill /T /F /PID {}", pid);
  if (is_self(pid)) {
    log().warn("kill_process_tree: taskkill failed for pid {}: {}", pid, "it is this application");
    return;
  }
  auto r = run_tool(L"taskkill.exe", {"/T", "/F", "/PID", std::to_string(pid)});
  if (!r) {
    log().error("kill_process_tree: failed to run taskkill for pid {}: {}", pid, r.error().reason);
  } else if (!r->status.success()) {
    log().warn("kill_process_tree: taskkill failed for pid {}: {}", pid, r->stderr_text);
  } else {
    log().info("kill_process_tree: pid {} killed successfully: {}", pid, r->stdout_text);
  }
}

std::vector<PortListener> kill_process_on_port(std::uint16_t port, const std::function<bool(std::uint32_t)>& belongs) {
  std::vector<PortListener> left;
  log().info("kill_process_on_port: checking port {} with netstat", port);
  auto netstat = run_tool(L"netstat.exe", {"-ano"});
  if (!netstat) {
    log().error("kill_process_on_port: failed to run netstat: {}", netstat.error().reason);
    return left;
  }
  if (!netstat->status.success()) log().warn("kill_process_on_port: netstat failed: {}", netstat->stderr_text);
  auto pids = parse_netstat_listening_pids(netstat->stdout_text, port);
  for (std::uint32_t pid : pids) {
    if (is_self(pid)) {
      log().warn("kill_process_on_port: port {} is held by this application itself; not killed", port);
      continue;
    }
    if (belongs && !belongs(pid)) {
      if (std::none_of(left.begin(), left.end(), [&](const PortListener& l) { return l.pid == pid; })) {
        PortListener listener{pid, process_name(pid)};
        log().warn("kill_process_on_port: port {} is held by {} (pid {}), which is not the project's; not killed", port,
                   listener.name, pid);
        left.push_back(std::move(listener));
      }
      continue;
    }
    log().warn("Killing stale process {} on port {}", pid, port);
    auto r = run_tool(L"taskkill.exe", {"/F", "/PID", std::to_string(pid)});
    if (!r) {
      log().error("kill_process_on_port: failed to run taskkill: {}", r.error().reason);
    } else if (!r->status.success()) {
      log().warn("kill_process_on_port: taskkill failed for pid {}: {}", pid, r->stderr_text);
    } else {
      log().info("kill_process_on_port: killed pid {}", pid);
    }
  }
  if (pids.empty()) log().info("kill_process_on_port: no process found on port {}", port);
  return left;
}

void kill_processes_in_dir(const fs::path& folder) {
  std::string text = text::path_to_utf8_lossy(folder);
  log().info("kill_processes_in_dir [win]: searching for processes in {}", text);
  // The folder's own separator is appended: a sibling whose name merely begins the same is never matched.
  if (auto pids = query_process_ids(wql_folder_filter("ExecutablePath", text))) {
    for (std::uint32_t pid : *pids) {
      if (is_self(pid)) continue;
      log().info("kill_processes_in_dir [win]: killing pid {} (executable in project dir)", pid);
      kill_process_tree(pid);
    }
  }
  if (auto pids = query_process_ids(wql_folder_filter("CommandLine", text))) {
    for (std::uint32_t pid : *pids) {
      if (is_self(pid)) continue;
      log().info("kill_processes_in_dir [win]: killing pid {} (command line references project dir)", pid);
      kill_process_tree(pid);
    }
  }
}

// A process working in the folder keeps it from being removed on Windows; the removal's retries end it
// with kill_processes_in_dir, so nothing is searched here.
void kill_marked_processes_working_in(const fs::path&) {}

}  // namespace talven::platform
