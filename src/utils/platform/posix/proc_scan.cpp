#include "utils/platform/posix/proc_scan.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace talven::platform::posix {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

template <class T>
std::optional<T> parse_number(std::string_view text, int base = 10) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_whitespace(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::vector<pid_t> list_pids() {
  std::vector<pid_t> pids;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return pids;
  while (dirent* entry = ::readdir(dir)) {
    if (auto pid = parse_number<pid_t>(entry->d_name); pid && *pid > 0) pids.push_back(*pid);
  }
  ::closedir(dir);
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::optional<ProcStat> read_stat(pid_t pid) {
  auto text = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  // The command name in parentheses may itself hold spaces and parentheses: the fields follow the last ')'.
  auto close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  auto fields = split_whitespace(std::string_view(*text).substr(close + 1));
  if (fields.size() < 3 || fields[0].empty()) return std::nullopt;
  ProcStat st;
  st.state = fields[0][0];
  auto ppid = parse_number<pid_t>(fields[1]);
  auto pgrp = parse_number<pid_t>(fields[2]);
  if (!ppid || !pgrp) return std::nullopt;
  st.ppid = *ppid;
  st.pgrp = *pgrp;
  return st;
}

bool is_running(pid_t pid) {
  auto st = read_stat(pid);
  return st && st->state != 'Z' && st->state != 'X' && st->state != 'x';
}

std::optional<fs::path> read_exe(pid_t pid) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  std::string text = exe.native();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return fs::path(text);
}

std::optional<std::string> read_cmdline(pid_t pid) {
  auto text = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
  if (!text || text->empty()) return std::nullopt;
  while (!text->empty() && text->back() == '\0') text->pop_back();
  std::replace(text->begin(), text->end(), '\0', ' ');
  return *text;
}

std::vector<std::uint64_t> parse_listening_inodes(std::string_view table, std::uint16_t port) {
  std::vector<std::uint64_t> inodes;
  std::size_t pos = 0;
  while (pos < table.size()) {
    std::size_t end = table.find('\n', pos);
    if (end == std::string_view::npos) end = table.size();
    std::string_view line = table.substr(pos, end - pos);
    pos = end + 1;
    auto cols = split_whitespace(line);
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
    if (cols.size() < 10) continue;
    if (cols[3] != "0A") continue;  // TCP_LISTEN
    auto colon = cols[1].rfind(':');
    if (colon == std::string_view::npos) continue;
    auto local_port = parse_number<std::uint32_t>(cols[1].substr(colon + 1), 16);
    if (!local_port || *local_port != port) continue;
    auto inode = parse_number<std::uint64_t>(cols[9]);
    if (!inode || *inode == 0) continue;
    inodes.push_back(*inode);
  }
  return inodes;
}

std::map<std::uint64_t, std::vector<pid_t>> socket_owners(const std::vector<std::uint64_t>& inodes) {
  std::map<std::uint64_t, std::vector<pid_t>> owners;
  if (inodes.empty()) return owners;
  std::set<std::uint64_t> wanted(inodes.begin(), inodes.end());
  for (pid_t pid : list_pids()) {
    std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fd_dir.c_str());
    if (dir == nullptr) continue;
    std::set<std::uint64_t> seen;
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char target[64];
      std::string link = fd_dir + "/" + entry->d_name;
      ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      std::string_view t(target, static_cast<std::size_t>(n));
      constexpr std::string_view kPrefix = "socket:[";
      if (!t.starts_with(kPrefix) || !t.ends_with("]")) continue;
      auto inode = parse_number<std::uint64_t>(t.substr(kPrefix.size(), t.size() - kPrefix.size() - 1));
      if (inode && wanted.contains(*inode) && seen.insert(*inode).second) owners[*inode].push_back(pid);
    }
    ::closedir(dir);
  }
  return owners;
}

bool path_is_within(const fs::path& path, const fs::path& folder) {
  fs::path p = path.lexically_normal();
  fs::path f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    if (fi->empty()) continue;  // the trailing separator of "/a/b/"
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
  }
  return true;
}

bool command_line_starts_with_folder(std::string_view command_line, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty() || !command_line.starts_with(folder)) return false;
  if (command_line.size() == folder.size()) return true;
  char next = command_line[folder.size()];
  return next == '/' || next == ' ' || folder == "/";
}

}  // namespace talven::platform::posix
