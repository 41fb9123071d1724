#pragma once
// First-run installation of the private toolchain, resumable through setup-status.json, and the
// commands around it. Setup runs eight steps, reported as "setup-progress" events:
//   1 folders, 2 Go, 3 Node.js, 4 Codex CLI, 5 Gemini CLI, 6 flyctl, 7 ko, 8 Claude Code.
// A tool that passed its check is recorded and skipped on later runs; a tool whose binary is already
// on disk is only checked, never downloaded again.
#include <expected>
#include <string>

#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::setup {

// Runs the steps in order and stops at the first failure, returning its error unchanged (the tools
// recorded before it stay recorded). Only one setup runs at a time: a call while one is running starts
// nothing (Warn "run_setup: already running, following the running setup to its end"), waits for the
// running setup and returns its outcome; meanwhile the running setup's "setup-progress" events reach
// every page. So a page reloaded during setup calls run_setup again and follows it to its real end.
[[nodiscard]] std::expected<void, ProjectError> run_setup(const AppContext& ctx);

// True while a run_setup is executing in this process.
[[nodiscard]] bool setup_running();

// True when all seven tools are recorded as verified, or the user chose the tools installed on the
// computer (local_tools.hpp).
[[nodiscard]] std::expected<bool, ProjectError> check_setup(const AppContext& ctx);

// Forgets every verification (the tools stay on disk; the next setup checks them again).
[[nodiscard]] std::expected<void, ProjectError> clear_setup(const AppContext& ctx);

// ToolsDir as text.
[[nodiscard]] std::expected<std::string, ProjectError> get_tools_dir(const AppContext& ctx);

}  // namespace talven::setup
