#include "commands/checkpoints/keep_list.hpp"

#include <fstream>
#include <sstream>

namespace talven::checkpoints {

namespace {

constexpr std::string_view kBuiltIn[] = {
    "/.talvenkeep", "/.talven/", "/data/", "*.db", "*.db-journal", "*.db-wal", "*.db-shm", "*.sqlite", "*.sqlite3",
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// One pattern as exclusions: the path itself and, as it may be a folder, everything under it.
void add_pattern(std::string_view line, std::vector<std::string>& out) {
  line = trim(line);
  if (line.empty() || line.front() == '#') return;
  // A pattern can only name files of the project: one that climbs out of it would make git refuse the
  // whole restore, so it is skipped.
  if (line.find("..") != std::string_view::npos || line.find('\\') != std::string_view::npos) return;
  bool folder = false;
  while (!line.empty() && line.back() == '/') {
    line.remove_suffix(1);
    folder = true;
  }
  const bool anchored = line.find('/') != std::string_view::npos;
  while (!line.empty() && line.front() == '/') line.remove_prefix(1);
  if (line.empty()) return;
  const std::string base = (anchored ? std::string() : std::string("**/")) + std::string(line);
  if (!folder) out.push_back(":(exclude,glob)" + base);
  out.push_back(":(exclude,glob)" + base + "/**");
}

}  // namespace

std::vector<std::string> keep_pathspecs(std::string_view text) {
  std::vector<std::string> out;
  for (auto p : kBuiltIn) add_pattern(p, out);
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    add_pattern(text.substr(start, end - start), out);
    start = end + 1;
  }
  return out;
}

std::vector<std::string> keep_pathspecs_of(const std::filesystem::path& dir) {
  std::ifstream in(dir / kKeepFile, std::ios::binary);
  if (!in) return keep_pathspecs({});
  std::ostringstream text;
  text << in.rdbuf();
  return keep_pathspecs(text.str());
}

}  // namespace talven::checkpoints
