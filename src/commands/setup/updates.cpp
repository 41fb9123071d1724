#include "commands/setup/updates.hpp"

#include "commands/setup/installers.hpp"
#include "commands/setup/npm.hpp"
#include "commands/setup/tool_paths.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"

namespace talven::setup {

namespace {

// How an error reads in a log line: "Process error: npm install @openai/codex failed: ...".
std::string display_text(const ProjectError& e) {
  using K = ProjectError::Kind;
  std::string_view what = "Error";
  switch (e.kind) {
    case K::IoError: what = "IO error"; break;
    case K::NotFound: what = "Not found"; break;
    case K::AlreadyExists: what = "Already exists"; break;
    case K::ProcessError: what = "Process error"; break;
    case K::ValidationError: what = "Validation error"; break;
    case K::SetupError: what = "Setup error"; break;
    case K::NetworkError: what = "Network error"; break;
  }
  return std::string(what) + ": " + e.message;
}

}  // namespace

std::expected<void, ProjectError> update_tools(const AppContext& ctx) {
  auto& log = logging::get(log_target::kSetup);
  auto roots = tool_roots(ctx);
  if (!roots) return std::unexpected(ProjectError::IoError(roots.error()));
  // The user's own tools are the user's (or their package manager's) to update.
  if (roots->uses_local_tools()) {
    log.info("Tool update check skipped: the tools installed on this computer are in use");
    return {};
  }

  log.info("Checking for codex update...");
  if (auto r = npm_install_global(*roots, "@openai/codex"); !r) {
    log.warn("Codex update failed (non-fatal): {}", display_text(r.error()));
  }
  log.info("Checking for gemini update...");
  if (auto r = npm_install_global(*roots, "@google/gemini-cli"); !r) {
    log.warn("Gemini update failed (non-fatal): {}", display_text(r.error()));
  }
  log.info("Checking for Claude Code update...");
  if (auto r = install_claude_code(ctx); !r) {
    log.warn("Claude Code update failed (non-fatal): {}", display_text(r.error()));
  }
  log.info("Tool update check complete");
  return {};
}

}  // namespace talven::setup
