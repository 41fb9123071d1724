#pragma once
// Global npm installs of the agent CLIs (Codex, Gemini CLI) into ToolsDir's npm prefix, always through
// the bundled node and npm, and the check that an installed CLI runs.
#include <expected>
#include <string_view>

#include "commands/setup/tool_paths.hpp"
#include "types/errors.hpp"

namespace talven::setup {

// `node npm-cli.js install -g <package> --prefix <npm-global>` with PATH = NodeToolPath and HOME =
// HomeDir. An install that fails with npm's ENOTEMPTY (a rename left behind by an interrupted install)
// is repaired by removing npm's stale ".<name>-xxxx" folders and run exactly once more; any other
// failure is final.
// Errors: ProcessError "Failed to run npm install for {}: {}", "npm install {} failed: {}",
//         "Failed to run npm install retry for {}: {}", "npm install {} failed after retry: {}".
[[nodiscard]] std::expected<void, ProjectError> npm_install_global(const ToolRoots& roots, std::string_view package);

// Runs the installed CLI with "--version" (PATH = NodeToolPath, as its shim needs node).
// Errors: SetupError "{name} was not installed. Binary not found." and those of run_tool_check.
[[nodiscard]] std::expected<void, ProjectError> check_npm_cli(const ToolRoots& roots, std::string_view command,
                                                              std::string_view display_name);

}  // namespace talven::setup
