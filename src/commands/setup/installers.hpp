#pragma once
// The two tools that install themselves per user with their vendor's installer script: Claude Code
// (HomeDir/.local/bin) and flyctl (HomeDir/.fly/bin). The script is fetched over verified HTTPS into a
// private temporary file, checked against the digest setting when one is configured, run from that
// file (sh; PowerShell -File on Windows) and deleted.
#include <expected>

#include "lib/context.hpp"
#include "types/errors.hpp"

namespace talven::setup {

// Runs the Claude Code installer whether or not Claude Code is there: it installs or updates in place.
// HOME and USERPROFILE are HomeDir.
// Errors: ProcessError "Failed to install Claude Code: {}" (could not start), SetupError "Claude Code
// install failed: {}" (the installer could not be fetched, or it failed: its standard error).
[[nodiscard]] std::expected<void, ProjectError> install_claude_code(const AppContext& ctx);

// Does nothing when flyctl is already installed; otherwise runs the flyctl installer.
// Errors: ProcessError "Failed to run flyctl install script: {}", SetupError "flyctl install script
// failed: {}".
[[nodiscard]] std::expected<void, ProjectError> install_flyctl(const AppContext& ctx);

}  // namespace talven::setup
