#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/json.hpp"

namespace talven {

// Which agent CLI a project is set up for.
enum class AgentTemplate : std::uint8_t { Claude, Codex, Gemini };

[[nodiscard]] std::string_view to_string(AgentTemplate t);
// "claude", "codex" or "gemini"; anything else is an "unknown variant" error.
[[nodiscard]] std::expected<AgentTemplate, std::string> agent_template_from_json(const Json& value);

struct Project {
  std::string id;
  std::string name;
  std::string slug;
  std::string path;
  std::uint16_t port = 0;
  AgentTemplate template_ = AgentTemplate::Claude;
  std::optional<std::uint32_t> go_server_pid;
  std::optional<std::string> deployed_slug;
  std::optional<std::uint32_t> template_version;
  std::string created_at;

  bool operator==(const Project&) const = default;
};

inline constexpr std::uint16_t kFirstProjectPort = 3100;

struct ProjectsFile {
  std::vector<Project> projects;
  std::uint16_t next_port = kFirstProjectPort;

  bool operator==(const ProjectsFile&) const = default;
};

// `go_server_pid` is always written (null when absent); `deployed_slug` and `template_version` only when
// present.
[[nodiscard]] Json to_json(const Project& p);
[[nodiscard]] Json to_json(const ProjectsFile& f);
[[nodiscard]] Json to_json(const std::vector<Project>& projects);

// Strict about required members, lenient about optional ones, unknown members ignored.
[[nodiscard]] std::expected<Project, std::string> project_from_json(const Json& value);
[[nodiscard]] std::expected<ProjectsFile, std::string> projects_file_from_json(const Json& value);

// The result of starting a project's development server.
struct StartServerResult {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> template_updated_to;  // null on the wire when nothing was synced
  // How the server reloads on changes: "air", "watcher" (built in, air could not be fetched) or "off"
  // (no .air.toml).
  std::string hot_reload = "off";
  // True on the first start in this run of the application that fell back to the built-in watcher: the
  // UI tells the user once.
  bool hot_reload_notice = false;
};
[[nodiscard]] Json to_json(const StartServerResult& r);

}  // namespace talven
