#include "commands/setup/local_tools.hpp"

#include <cctype>
#include <future>
#include <map>
#include <vector>

#include "commands/projects/template.hpp"
#include "commands/setup/output_text.hpp"
#include "commands/setup/setup.hpp"
#include "commands/setup/status.hpp"
#include "commands/setup/tool_paths.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/write.hpp"
#include "utils/platform/platform_info.hpp"
#include "utils/platform/run_limited.hpp"
#include "utils/text/utf8.hpp"

namespace talven::setup {

namespace fs = std::filesystem;

namespace {

bool is_agent(std::string_view tool) { return tool == "claude" || tool == "codex" || tool == "gemini"; }

// What each tool is asked to prove that it runs.
std::vector<std::string> version_args(std::string_view tool) {
  if (tool == "go" || tool == "ko" || tool == "flyctl") return {"version"};
  return {"--version"};
}

std::string first_line(std::string_view text) {
  std::string t = trimmed(text);
  if (auto nl = t.find_first_of("\r\n"); nl != std::string::npos) t.resize(nl);
  return trimmed(t);
}

bool executable_file(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  using fs::perms;
  return (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

LocalTool look_at(std::string_view tool, const LocalToolsSearch& search) {
  LocalTool found{.tool = std::string(tool)};
  auto path = find_on_path(tool, search.path_value);
  if (!path) {
    found.problem = "missing";
    return found;
  }
  found.path = text::path_to_utf8_lossy(*path);
  platform::SpawnOptions options{.program = *path, .args = version_args(tool), .hidden = true};
  // The version of this Go itself: an inherited GOROOT of another installation must not answer for it.
  if (tool == "go") options.env["GOROOT"] = std::nullopt;
  auto ran = platform::run_captured(std::move(options), search.limit);
  auto& log = logging::get(log_target::kSetup);
  if (!ran || ran->timed_out || !ran->output.status.success()) {
    const std::string why = !ran ? ran.error().reason
                            : ran->timed_out ? "no answer in time"
                                             : describe_exit(ran->output.status) + ": " + trimmed(ran->output.stderr_text);
    log.warn("Found {} at {}, but its version command failed: {}", tool, *found.path, why);
    found.problem = "not_working";
    return found;
  }
  std::string line = first_line(ran->output.stdout_text);
  if (line.empty()) line = first_line(ran->output.stderr_text);
  found.version = line;
  if (tool == "go") {
    auto release = go_release_version(line);
    if (!release || !version_at_least(*release, search.go_minimum)) found.problem = "too_old";
  }
  log.info("Found {} at {}: {}{}", tool, *found.path, line, found.problem ? " (" + *found.problem + ")" : "");
  return found;
}

std::expected<std::string, ProjectError> template_go_minimum(const AppContext& ctx) {
  auto dir = projects::find_template_dir(ctx);
  if (!dir) return std::unexpected(dir.error());
  auto go_mod = files::read_all(*dir / "go.mod");
  if (!go_mod) return std::unexpected(ProjectError::IoError("Failed to read the template's go.mod: " + go_mod.error()));
  auto minimum = go_directive_version(*go_mod);
  if (!minimum) return std::unexpected(ProjectError::SetupError("The template's go.mod names no Go version"));
  return *minimum;
}

std::expected<LocalToolsReport, ProjectError> search_from_app(const AppContext& ctx) {
  auto minimum = template_go_minimum(ctx);
  if (!minimum) return std::unexpected(minimum.error());
  const char* path = std::getenv("PATH");
  return find_local_tools(LocalToolsSearch{.path_value = path == nullptr ? "" : path, .go_minimum = *minimum});
}

}  // namespace

std::optional<std::string> go_directive_version(std::string_view go_mod) {
  std::size_t pos = 0;
  while (pos <= go_mod.size()) {
    std::size_t end = go_mod.find('\n', pos);
    if (end == std::string_view::npos) end = go_mod.size();
    std::string line = trimmed(go_mod.substr(pos, end - pos));
    pos = end + 1;
    if (line.rfind("go ", 0) != 0 && line.rfind("go\t", 0) != 0) continue;
    std::string version = trimmed(std::string_view(line).substr(3));
    if (auto comment = version.find("//"); comment != std::string::npos) version = trimmed(version.substr(0, comment));
    if (!version.empty() && std::isdigit(static_cast<unsigned char>(version[0]))) return version;
  }
  return std::nullopt;
}

std::optional<std::string> go_release_version(std::string_view out) {
  constexpr std::string_view kPrefix = "go version go";
  auto at = out.find(kPrefix);
  if (at == std::string_view::npos) return std::nullopt;
  std::string version;
  for (char c : out.substr(at + kPrefix.size())) {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      version += c;
    } else {
      break;  // "rc2", "beta1", " linux/amd64"
    }
  }
  while (!version.empty() && version.back() == '.') version.pop_back();
  if (version.empty()) return std::nullopt;
  return version;
}

bool version_at_least(std::string_view version, std::string_view minimum) {
  auto parts = [](std::string_view v) {
    std::vector<unsigned long> out;
    std::size_t pos = 0;
    while (pos <= v.size()) {
      std::size_t end = v.find('.', pos);
      if (end == std::string_view::npos) end = v.size();
      unsigned long n = 0;
      for (char c : v.substr(pos, end - pos)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        n = n * 10 + static_cast<unsigned long>(c - '0');
      }
      out.push_back(n);
      pos = end + 1;
    }
    return out;
  };
  auto a = parts(version);
  auto b = parts(minimum);
  const std::size_t n = std::max(a.size(), b.size());
  a.resize(n, 0);
  b.resize(n, 0);
  return a >= b;
}

std::optional<fs::path> find_on_path(std::string_view tool, std::string_view path_value) {
  std::vector<std::string> names = {executable_name(tool)};
  if (!platform::kNpmShimSuffix.empty()) names.push_back(std::string(tool) + std::string(platform::kNpmShimSuffix));
  std::size_t pos = 0;
  while (pos <= path_value.size()) {
    std::size_t end = path_value.find(platform::kPathListSeparator, pos);
    if (end == std::string_view::npos) end = path_value.size();
    const std::string_view entry = path_value.substr(pos, end - pos);
    pos = end + 1;
    const fs::path folder{std::u8string(entry.begin(), entry.end())};
    if (entry.empty() || !folder.is_absolute()) continue;
    for (const auto& name : names) {
      fs::path candidate = folder / name;
      if (executable_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

LocalToolsReport find_local_tools(const LocalToolsSearch& search) {
  LocalToolsReport report;
  report.go_minimum = search.go_minimum;
  std::vector<std::future<LocalTool>> looks;
  for (auto tool : kLocalToolOrder) {
    looks.push_back(std::async(std::launch::async, [tool, &search] { return look_at(tool, search); }));
  }
  bool go_ok = false;
  bool agent_ok = false;
  for (auto& look : looks) {
    LocalTool t = look.get();
    if (!t.problem) {
      if (t.tool == "go") go_ok = true;
      if (is_agent(t.tool)) agent_ok = true;
    }
    report.tools.push_back(std::move(t));
  }
  report.usable = go_ok && agent_ok;
  return report;
}

std::expected<LocalToolsReport, ProjectError> find_local_tools(const AppContext& ctx) {
  auto tools = tools_dir(ctx);
  if (!tools) return std::unexpected(ProjectError::IoError(tools.error()));
  auto report = search_from_app(ctx);
  if (!report) return report;
  report->chosen = !SetupStatus::read(*tools).local_tools().empty();
  return report;
}

std::expected<LocalToolsReport, ProjectError> use_local_tools(const AppContext& ctx) {
  auto tools = tools_dir(ctx);
  if (!tools) return std::unexpected(ProjectError::IoError(tools.error()));
  // The running setup rewrites the status file from its own copy at every step; it would drop the choice.
  if (setup_running()) {
    return std::unexpected(ProjectError::SetupError("Setup is still running; choose the tools on this computer once it has ended"));
  }
  auto report = search_from_app(ctx);
  if (!report) return report;
  if (!report->usable) {
    return std::unexpected(ProjectError::SetupError("talven needs Go " + report->go_minimum +
                                                    " or later and Claude Code, Codex or Gemini CLI on this computer"));
  }
  std::map<std::string, fs::path> chosen;
  for (const auto& t : report->tools) {
    if (!t.problem && t.path) chosen[t.tool] = fs::path(std::u8string(t.path->begin(), t.path->end()));
  }
  SetupStatus status = SetupStatus::read(*tools);
  if (auto written = status.choose_local_tools(*tools, chosen); !written) {
    return std::unexpected(ProjectError::IoError("Failed to write the setup status: " + written.error()));
  }
  report->chosen = true;
  return report;
}

}  // namespace talven::setup
