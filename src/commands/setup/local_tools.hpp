#pragma once
// The tools already installed on the user's computer, as an alternative to the private toolchain for
// users whose network does not reach the toolchain hosts. talven looks on its own PATH for a Go of at
// least the template's minimum version and the agent CLIs (Claude Code, Codex, Gemini CLI), and for the
// optional Node.js, ko and flyctl; each found program is asked for its version, within a time limit.
// When the user chooses them, the choice is recorded in the setup status and the tool environment puts
// those programs' folders on PATH instead of the private ones (tool_env.hpp). The private toolchain stays
// the default: nothing changes until the user chooses.
#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/context.hpp"
#include "types/errors.hpp"
#include "types/setup.hpp"

namespace talven::setup {

// The tools looked for, in the order reported: go, the three agent CLIs, then the optional ones.
inline constexpr std::array<std::string_view, 7> kLocalToolOrder = {"go",   "claude", "codex", "gemini",
                                                                     "node", "ko",     "flyctl"};

// "1.19" from a go.mod's `go 1.19` line (also "1.21.0"); none when the file has no such line.
[[nodiscard]] std::optional<std::string> go_directive_version(std::string_view go_mod);
// "1.19.8" from `go version go1.19.8 linux/amd64` (also "1.21rc2" -> "1.21"); none for anything else.
[[nodiscard]] std::optional<std::string> go_release_version(std::string_view go_version_output);
// Dotted numeric versions compared part by part, missing parts counting as 0: "1.19.8" >= "1.19".
[[nodiscard]] bool version_at_least(std::string_view version, std::string_view minimum);

// The first executable file named after the tool (with the platform's executable suffix; on Windows
// also an npm ".cmd" shim) in the absolute folders of a PATH value. Relative entries are skipped: what
// they name depends on the working folder.
[[nodiscard]] std::optional<std::filesystem::path> find_on_path(std::string_view tool, std::string_view path_value);

struct LocalToolsSearch {
  std::string path_value;   // the PATH to search
  std::string go_minimum;   // the template's minimum Go version
  std::chrono::milliseconds limit{15000};  // for each version command
};
// Looks for every tool and runs the version commands side by side.
[[nodiscard]] LocalToolsReport find_local_tools(const LocalToolsSearch& search);

// The command: searches the application's PATH against the template's go.mod; `chosen` tells whether the
// choice is already recorded. Errors: "Failed to get app data dir: {}", the template's errors.
[[nodiscard]] std::expected<LocalToolsReport, ProjectError> find_local_tools(const AppContext& ctx);

// The command: searches again (the page's earlier answer is not trusted) and records the usable tools as
// the user's choice. Errors: SetupError while a setup is running, or when no Go of the minimum version or
// no agent CLI was found.
[[nodiscard]] std::expected<LocalToolsReport, ProjectError> use_local_tools(const AppContext& ctx);

}  // namespace talven::setup
