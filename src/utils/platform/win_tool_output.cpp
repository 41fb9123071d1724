#include "utils/platform/win_tool_output.hpp"

#include <charconv>

namespace talven::platform {

namespace {

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string_view> columns(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && ws(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !ws(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::optional<std::uint32_t> parse_pid_text(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::uint32_t> parse_netstat_listening_pids(std::string_view output, std::uint16_t port) {
  std::vector<std::uint32_t> pids;
  const std::string suffix = ":" + std::to_string(port);
  for (auto line : split_lines(output)) {
    if (line.find("LISTENING") == std::string_view::npos) continue;
    auto cols = columns(line);
    if (cols.size() < 2 || !cols[1].ends_with(suffix)) continue;
    if (auto pid = parse_pid_text(cols.back())) pids.push_back(*pid);
  }
  return pids;
}

std::vector<std::uint32_t> parse_wmic_process_ids(std::string_view output) {
  std::vector<std::uint32_t> pids;
  constexpr std::string_view kKey = "ProcessId=";
  for (auto line : split_lines(output)) {
    if (!line.starts_with(kKey)) continue;
    if (auto pid = parse_pid_text(line.substr(kKey.size()))) pids.push_back(*pid);
  }
  return pids;
}

std::string escape_wql_like(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '%':
        out += "[%]";
        break;
      case '_':
        out += "[_]";
        break;
      case '[':
        out += "[[]";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string wql_folder_filter(std::string_view property, std::string_view folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  std::string inside = std::string(folder) + "\\";
  return std::string(property) + " like '" + escape_wql_like(inside) + "%'";
}

}  // namespace talven::platform
