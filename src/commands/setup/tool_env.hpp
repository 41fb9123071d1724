#pragma once
// Which environment each kind of child process gets. Every child starts from the application's own
// environment; these functions return what is set on top of it, ready for SpawnOptions::env (or the
// terminal's start options). A profile puts the private tool folders first on PATH, in a fixed order,
// and ends with the application's own PATH.
//
//   FullToolPath    HomeDir/.local/bin, node bin, npm-global bin, go/bin, gopath/bin   terminal shells, agent chat
//   GoToolPath      go/bin, gopath/bin                                                 dev server, go mod tidy
//   DeployToolPath  go/bin, ko, gopath/bin, HomeDir/.fly/bin                           deploy scripts
//   NodeToolPath    node bin                                                           npm installs, npm shims
//
// Pure apart from reading the application's PATH when a profile is composed; safe on any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/setup/tool_paths.hpp"
#include "utils/platform/process.hpp"

namespace talven::setup {

// The folders, in order, then the application's PATH as read now (or, when it is unset or not valid
// UTF-8, the platform's default system PATH), joined with the platform's separator. Nothing is
// de-duplicated, quoted or checked for existence.
[[nodiscard]] std::string compose_tool_path(const std::vector<std::filesystem::path>& folders);
// The same with the inherited PATH given (nullopt: unset); for tests.
[[nodiscard]] std::string compose_tool_path(const std::vector<std::filesystem::path>& folders,
                                            const std::optional<std::string>& inherited_path);

[[nodiscard]] std::vector<std::filesystem::path> full_tool_path_dirs(const ToolRoots& roots);
[[nodiscard]] std::vector<std::filesystem::path> go_tool_path_dirs(const ToolRoots& roots);
[[nodiscard]] std::vector<std::filesystem::path> deploy_tool_path_dirs(const ToolRoots& roots);
[[nodiscard]] std::vector<std::filesystem::path> node_tool_path_dirs(const ToolRoots& roots);

[[nodiscard]] std::string full_tool_path(const ToolRoots& roots);
[[nodiscard]] std::string go_tool_path(const ToolRoots& roots);
[[nodiscard]] std::string deploy_tool_path(const ToolRoots& roots);
[[nodiscard]] std::string node_tool_path(const ToolRoots& roots);

using platform::EnvOverrides;

// Terminal shell: PATH and __TALVEN_PATH = FullToolPath (the UI restores PATH from it after the user's
// shell start-up files changed it), GOROOT, GOPATH, TERM=xterm-256color, COLORTERM=truecolor, and HOME
// and USERPROFILE = HomeDir when known.
[[nodiscard]] EnvOverrides terminal_env(const ToolRoots& roots);
// Agent chat turn (`claude -p`): PATH = FullToolPath, TERM=xterm-256color.
[[nodiscard]] EnvOverrides chat_env(const ToolRoots& roots);
// Dev server: PATH = GoToolPath, GOROOT, GOPATH, PORT.
[[nodiscard]] EnvOverrides dev_server_env(const ToolRoots& roots, std::uint16_t port);
// `go mod tidy` at project creation: PATH = GoToolPath, GOROOT, GOPATH.
[[nodiscard]] EnvOverrides go_tidy_env(const ToolRoots& roots);
// Deploy script: PATH = DeployToolPath, GOROOT, GOPATH, HOME and USERPROFILE when known. The deploy
// pipelines add their own variables (KO_DOCKER_REPO, DOCKER_CONFIG, FLY_API_TOKEN ...).
[[nodiscard]] EnvOverrides deploy_env(const ToolRoots& roots);
// npm install or update: PATH = NodeToolPath, HOME and USERPROFILE when known.
[[nodiscard]] EnvOverrides npm_install_env(const ToolRoots& roots);
// An npm command shim run to verify it: PATH = NodeToolPath.
[[nodiscard]] EnvOverrides npm_shim_env(const ToolRoots& roots);
// Claude Code installer: HOME and USERPROFILE when known.
[[nodiscard]] EnvOverrides claude_installer_env(const ToolRoots& roots);
// Tool version checks and the flyctl installer change nothing: an empty set.
[[nodiscard]] EnvOverrides unchanged_env();

}  // namespace talven::setup
