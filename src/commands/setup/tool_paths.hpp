#pragma once
// Where every tool lives. The application never relies on system-wide tools: Go, Node.js with npm, ko and
// the npm-installed agent CLIs live in ToolsDir (AppDataDir/tools); flyctl and Claude Code install
// themselves under HomeDir. Plain functions without state; none checks that a path exists.
//
// Layout (Linux / Windows), relative to ToolsDir:
//   go/bin/go                                  go\bin\go.exe              GOROOT is ToolsDir/go
//   gopath (GOPATH), gopath/bin                gopath, gopath\bin
//   node/bin/node                              node\node.exe
//   node/lib/node_modules/npm/bin/npm-cli.js   node\node_modules\npm\bin\npm-cli.js
//   npm-global/bin/<cli>                       npm-global\<cli>.cmd       the npm global prefix is ToolsDir/npm-global
//   npm-global/lib/node_modules                npm-global\node_modules    the installed packages
//   ko/ko                                      ko\ko.exe
//   setup-status.json
// Relative to HomeDir: .fly/bin/flyctl and .local/bin/claude (with .exe on Windows). When HomeDir is
// unknown (empty) those paths stay relative, as the system's own rule for an unknown profile folder.
#include <array>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/context.hpp"

namespace talven::setup {

// ToolsDir, or "Failed to get app data dir: {reason}" when AppDataDir cannot be resolved.
[[nodiscard]] std::expected<std::filesystem::path, std::string> tools_dir(const AppContext& ctx);

// HomeDir (TALVEN_HOME, else the profile folder); empty when unknown.
[[nodiscard]] std::filesystem::path home_dir(const AppContext& ctx);

// The two roots every tool path is formed from, and the user's choice of the tools installed on the
// computer (local_tools.hpp) when there is one.
struct ToolRoots {
  std::filesystem::path tools;  // ToolsDir
  std::filesystem::path home;   // HomeDir, empty when unknown
  // Tool key -> program found on the user's PATH; empty: the private toolchain is in use.
  std::map<std::string, std::filesystem::path> local;

  [[nodiscard]] bool uses_local_tools() const { return !local.empty(); }
  // The chosen program for a tool key, none when the tool was not found.
  [[nodiscard]] std::optional<std::filesystem::path> local_tool(std::string_view key) const;
};
// Both with the choice from the setup status, resolved afresh; the error is tools_dir's.
[[nodiscard]] std::expected<ToolRoots, std::string> tool_roots(const AppContext& ctx);

// The seven tool keys under which setup records verification, in their fixed order.
inline constexpr std::array<std::string_view, 7> kToolKeys = {"go", "node", "codex", "gemini", "flyctl", "ko", "claude"};

// A program file name on this platform: "go" -> "go" (Linux) or "go.exe" (Windows).
[[nodiscard]] std::string executable_name(std::string_view tool);

// Paths under ToolsDir.
[[nodiscard]] std::filesystem::path go_root(const std::filesystem::path& tools);      // go
[[nodiscard]] std::filesystem::path go_path(const std::filesystem::path& tools);      // gopath
[[nodiscard]] std::filesystem::path go_bin_dir(const std::filesystem::path& tools);   // go/bin
[[nodiscard]] std::filesystem::path go_path_bin_dir(const std::filesystem::path& tools);  // gopath/bin
[[nodiscard]] std::filesystem::path go_binary(const std::filesystem::path& tools);
[[nodiscard]] std::filesystem::path node_dir(const std::filesystem::path& tools);     // node (the distribution)
[[nodiscard]] std::filesystem::path node_bin_dir(const std::filesystem::path& tools); // node/bin (node on Windows)
[[nodiscard]] std::filesystem::path node_binary(const std::filesystem::path& tools);
[[nodiscard]] std::filesystem::path npm_cli_script(const std::filesystem::path& tools);  // always run through node
[[nodiscard]] std::filesystem::path npm_global_dir(const std::filesystem::path& tools);  // the --prefix
[[nodiscard]] std::filesystem::path npm_global_bin_dir(const std::filesystem::path& tools);
// Where the global packages themselves live: npm-global/lib/node_modules (npm-global\node_modules on
// Windows).
[[nodiscard]] std::filesystem::path npm_global_modules_dir(const std::filesystem::path& tools);
// The command an npm global install creates for a CLI ("codex", "gemini").
[[nodiscard]] std::filesystem::path npm_cli_shim(const std::filesystem::path& tools, std::string_view cli);
[[nodiscard]] std::filesystem::path ko_dir(const std::filesystem::path& tools);
[[nodiscard]] std::filesystem::path ko_binary(const std::filesystem::path& tools);
[[nodiscard]] std::filesystem::path setup_status_file(const std::filesystem::path& tools);

// Paths under HomeDir.
[[nodiscard]] std::filesystem::path flyctl_bin_dir(const std::filesystem::path& home);  // .fly/bin
[[nodiscard]] std::filesystem::path flyctl_binary(const std::filesystem::path& home);
[[nodiscard]] std::filesystem::path claude_bin_dir(const std::filesystem::path& home);  // .local/bin
[[nodiscard]] std::filesystem::path claude_binary(const std::filesystem::path& home);

// The program each use runs: the chosen program from the computer when the user chose those tools (the
// path is then the one recorded, or the private path when that tool was not found), else the private one.
[[nodiscard]] std::filesystem::path go_command(const ToolRoots& roots);
[[nodiscard]] std::filesystem::path claude_command(const ToolRoots& roots);
[[nodiscard]] std::filesystem::path ko_command(const ToolRoots& roots);
[[nodiscard]] std::filesystem::path flyctl_command(const ToolRoots& roots);

}  // namespace talven::setup
