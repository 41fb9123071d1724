#include "commands/projects/preview_problems.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "commands/projects/store.hpp"
#include "types/json.hpp"

namespace talven::projects {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxLineChars = 1000;

// Drops ANSI escape sequences (air colours its output) and every other control character but tab.
std::string clean(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0x1b) {
      if (i + 1 < line.size() && line[i + 1] == '[') {
        i += 2;
        while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7e)) ++i;
      } else {
        ++i;
      }
      continue;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7f) continue;
    out.push_back(static_cast<char>(c));
  }
  if (out.size() > kMaxLineChars) out.resize(kMaxLineChars);
  return out;
}

std::optional<std::uint32_t> number(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

// "./routes.go:12:2: undefined: x" (the column is optional), as the Go compiler and vet print them.
std::optional<PreviewProblem> build_error(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  const auto go = line.find(".go:");
  if (go == std::string_view::npos || go == 0) return std::nullopt;
  const std::string_view file = line.substr(0, go + 3);
  if (file.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(go + 4);
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto line_no = number(rest.substr(0, colon));
  if (!line_no) return std::nullopt;
  rest.remove_prefix(colon + 1);
  std::optional<std::uint32_t> column;
  if (const auto next = rest.find(':'); next != std::string_view::npos && next > 0 && number(rest.substr(0, next))) {
    column = number(rest.substr(0, next));
    rest.remove_prefix(next + 1);
  }
  if (rest.size() < 2 || rest.front() != ' ') return std::nullopt;
  rest.remove_prefix(1);
  std::string path(file);
  if (path.starts_with("./")) path.erase(0, 2);
  return PreviewProblem{.kind = "build", .message = std::string(rest), .file = path, .line = line_no, .column = column};
}

std::optional<std::string> text_member(const Json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  std::string value = clean(it->get<std::string>());
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> count_member(const Json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto n = it->get<std::uint64_t>();
  if (n == 0 || n > 0xffffffffu) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

std::optional<PreviewProblem> page_problem(std::string_view json_text) {
  auto parsed = parse_json(json_text, {.max_depth = 4});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  auto kind = text_member(j, "kind");
  auto message = text_member(j, "message");
  if (!kind || !message) return std::nullopt;
  if (*kind != "console" && *kind != "exception" && *kind != "rejection" && *kind != "request") return std::nullopt;
  return PreviewProblem{.kind = *kind,
                        .message = *message,
                        .file = text_member(j, "file"),
                        .line = count_member(j, "line"),
                        .column = count_member(j, "column"),
                        .url = text_member(j, "url")};
}

}  // namespace

PreviewProblems parse_server_log(std::string_view text, std::uint64_t base) {
  PreviewProblems out;
  out.log_size = base + text.size();
  std::vector<PreviewProblem> build;
  std::vector<PreviewProblem> page;
  std::vector<std::string> tail;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    const std::uint64_t offset = base + start;
    start = end + 1;

    if (const auto mark = raw.find(kPreviewProblemMark); mark != std::string_view::npos) {
      // The JSON object runs to the end of the line; the brace is part of the mark.
      if (auto p = page_problem(raw.substr(mark + kPreviewProblemMark.size() - 1))) {
        p->offset = offset;
        page.push_back(std::move(*p));
        if (page.size() > kMaxPageProblems) page.erase(page.begin());
      }
      continue;
    }
    std::string line = clean(raw);
    if (line.find("building...") != std::string::npos) build.clear();
    if (auto p = build_error(line)) {
      p->offset = offset;
      build.push_back(std::move(*p));
    }
    if (line.empty()) continue;
    tail.push_back(std::move(line));
    if (tail.size() > kLogTailLines) tail.erase(tail.begin());
  }
  out.problems = std::move(build);
  out.problems.insert(out.problems.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  out.log_tail = std::move(tail);
  return out;
}

std::expected<PreviewProblems, ProjectError> get_preview_problems(const AppContext& ctx, std::string_view id) {
  auto file = load_projects_file(ctx);
  if (!file) return std::unexpected(file.error());
  const Project* project = find_project(*file, id);
  if (project == nullptr) return std::unexpected(ProjectError::NotFound("Project " + std::string(id) + " not found"));
  const fs::path log_path = fs::path(project->path) / "server.log";
  std::ifstream in(log_path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(log_path, ec)) return PreviewProblems{};
    return std::unexpected(ProjectError::IoError("Failed to read server log: " + std::string(std::strerror(errno))));
  }
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()));
  const std::uint64_t base = size > kProblemLogWindow ? size - kProblemLogWindow : 0;
  in.seekg(static_cast<std::streamoff>(base));
  std::string text(static_cast<std::size_t>(size - base), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::uint64_t from = base;
  if (base > 0) {
    // Starts inside a line: that part is dropped.
    const auto first = text.find('\n');
    const std::size_t skip = first == std::string::npos ? text.size() : first + 1;
    text.erase(0, skip);
    from += skip;
  }
  return parse_server_log(text, from);
}

}  // namespace talven::projects
