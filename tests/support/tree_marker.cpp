#include "support/tree_marker.hpp"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace talven::testing {

namespace fs = std::filesystem;

namespace {

std::string read_proc(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool has_entry(const std::string& environ, std::string_view needle) {
  for (std::size_t at = 0; at < environ.size();) {
    auto end = environ.find('\0', at);
    if (end == std::string::npos) end = environ.size();
    if (std::string_view(environ).substr(at, end - at) == needle) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

TreeMarker::TreeMarker() : value_(std::to_string(std::mt19937_64(std::random_device{}())())) {}

std::vector<TreeMarker::Process> TreeMarker::processes(const std::vector<pid_t>& except) const {
  const std::string needle = std::string(name()) + "=" + value_;
  std::vector<Process> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stoi(id));
    if (std::ranges::find(except, pid) != except.end()) continue;
    if (!has_entry(read_proc(entry.path() / "environ"), needle)) continue;
    const std::string stat = read_proc(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    std::string comm = read_proc(entry.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == "talven-watchdog") continue;
    out.push_back({pid, comm});
  }
  return out;
}

std::size_t TreeMarker::count(const std::string& comm) const {
  return static_cast<std::size_t>(std::ranges::count(processes(), comm, &Process::comm));
}

std::string TreeMarker::describe(const std::vector<Process>& list) {
  std::string text;
  for (const auto& p : list) text += std::to_string(p.pid) + " " + p.comm + "\n";
  return text;
}

void TreeMarker::kill_all(const std::vector<Process>& list) {
  for (const auto& p : list) ::kill(p.pid, SIGKILL);
}

}  // namespace talven::testing
