#include "commands/setup/tool_paths.hpp"

#include "commands/setup/status.hpp"
#include "utils/platform/platform_info.hpp"

namespace talven::setup {

namespace fs = std::filesystem;

namespace {

// Joins a '/'-separated relative path component by component, so Windows gets its own separator.
fs::path join(const fs::path& base, std::string_view relative) {
  fs::path out = base;
  for (const auto& part : fs::path(relative)) out /= part;
  return out;
}

}  // namespace

std::expected<fs::path, std::string> tools_dir(const AppContext& ctx) {
  auto data = ctx.app_data_dir();
  if (!data) return std::unexpected("Failed to get app data dir: " + data.error());
  return *data / "tools";
}

fs::path home_dir(const AppContext& ctx) { return ctx.settings().home_dir; }

std::expected<ToolRoots, std::string> tool_roots(const AppContext& ctx) {
  auto tools = tools_dir(ctx);
  if (!tools) return std::unexpected(tools.error());
  return ToolRoots{*tools, home_dir(ctx), SetupStatus::read(*tools).local_tools()};
}

std::optional<fs::path> ToolRoots::local_tool(std::string_view key) const {
  auto it = local.find(std::string(key));
  if (it == local.end()) return std::nullopt;
  return it->second;
}

namespace {
fs::path chosen_or(const ToolRoots& roots, std::string_view key, fs::path private_path) {
  if (auto chosen = roots.local_tool(key)) return *chosen;
  return private_path;
}
}  // namespace

fs::path go_command(const ToolRoots& r) { return chosen_or(r, "go", go_binary(r.tools)); }
fs::path claude_command(const ToolRoots& r) { return chosen_or(r, "claude", claude_binary(r.home)); }
fs::path ko_command(const ToolRoots& r) { return chosen_or(r, "ko", ko_binary(r.tools)); }
fs::path flyctl_command(const ToolRoots& r) { return chosen_or(r, "flyctl", flyctl_binary(r.home)); }

std::string executable_name(std::string_view tool) { return std::string(tool) + std::string(platform::kExeSuffix); }

fs::path go_root(const fs::path& tools) { return tools / "go"; }
fs::path go_path(const fs::path& tools) { return tools / "gopath"; }
fs::path go_bin_dir(const fs::path& tools) { return go_root(tools) / "bin"; }
fs::path go_path_bin_dir(const fs::path& tools) { return go_path(tools) / "bin"; }
fs::path go_binary(const fs::path& tools) { return go_bin_dir(tools) / executable_name("go"); }

fs::path node_dir(const fs::path& tools) { return tools / "node"; }
fs::path node_bin_dir(const fs::path& tools) { return join(tools, platform::kNodeBinDir); }
fs::path node_binary(const fs::path& tools) { return node_bin_dir(tools) / executable_name("node"); }
fs::path npm_cli_script(const fs::path& tools) {
  return join(tools, platform::kNodeModulesDir) / "npm" / "bin" / "npm-cli.js";
}
fs::path npm_global_dir(const fs::path& tools) { return tools / "npm-global"; }
fs::path npm_global_bin_dir(const fs::path& tools) { return join(tools, platform::kNpmGlobalBinDir); }
fs::path npm_global_modules_dir(const fs::path& tools) { return join(tools, platform::kNpmGlobalModulesDir); }
fs::path npm_cli_shim(const fs::path& tools, std::string_view cli) {
  return npm_global_bin_dir(tools) / (std::string(cli) + std::string(platform::kNpmShimSuffix));
}

fs::path ko_dir(const fs::path& tools) { return tools / "ko"; }
fs::path ko_binary(const fs::path& tools) { return ko_dir(tools) / executable_name("ko"); }
fs::path setup_status_file(const fs::path& tools) { return tools / "setup-status.json"; }

fs::path flyctl_bin_dir(const fs::path& home) { return home / ".fly" / "bin"; }
fs::path flyctl_binary(const fs::path& home) { return flyctl_bin_dir(home) / executable_name("flyctl"); }
fs::path claude_bin_dir(const fs::path& home) { return home / ".local" / "bin"; }
fs::path claude_binary(const fs::path& home) { return claude_bin_dir(home) / executable_name("claude"); }

}  // namespace talven::setup
