#include "commands/setup/installers.hpp"

#include "commands/setup/installer_script.hpp"
#include "commands/setup/output_text.hpp"
#include "commands/setup/tool_env.hpp"
#include "commands/setup/tool_paths.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/process.hpp"
#include "utils/text/utf8.hpp"

namespace talven::setup {

namespace fs = std::filesystem;

namespace {

struct InstallerTexts {
  std::string_view cannot_start;  // ProcessError prefix
  std::string_view failed;        // SetupError prefix
  std::string_view log_name;      // "{name} install stderr: {}"
};

std::expected<void, ProjectError> run_installer(std::string_view url, std::string_view sha256,
                                                platform::EnvOverrides env, const InstallerTexts& texts) {
  auto& log = logging::get(log_target::kSetup);
  auto script = fetch_installer_script(url, sha256);
  if (!script) {
    log.error("{} installer could not be fetched: {}", texts.log_name, script.error());
    return std::unexpected(ProjectError::SetupError(std::string(texts.failed) + script.error()));
  }
  auto command = script->command();
  platform::SpawnOptions options;
  options.program = command.front();
  options.args.assign(command.begin() + 1, command.end());
  options.env = std::move(env);
  options.hidden = true;
  // If the application ends while an installer runs, the installer ends with it.
  options.assign_to_job = true;
  auto run = platform::run_captured(std::move(options));
  if (!run) return std::unexpected(ProjectError::ProcessError(std::string(texts.cannot_start) + run.error().reason));
  if (!run->status.success()) {
    log.error("{} install stderr: {}", texts.log_name, trimmed(run->stderr_text));
    log.error("{} install stdout: {}", texts.log_name, trimmed(run->stdout_text));
    return std::unexpected(ProjectError::SetupError(std::string(texts.failed) + trimmed(run->stderr_text)));
  }
  log.info("{} install output: {}", texts.log_name, trimmed(run->stdout_text));
  return {};
}

}  // namespace

std::expected<void, ProjectError> install_claude_code(const AppContext& ctx) {
  logging::get(log_target::kSetup).info("Installing/updating Claude Code");
  const ToolRoots roots{.tools = {}, .home = home_dir(ctx)};
  return run_installer(ctx.settings().claude_installer_url, ctx.settings().claude_installer_sha256,
                       claude_installer_env(roots),
                       {"Failed to install Claude Code: ", "Claude Code install failed: ", "Claude Code"});
}

std::expected<void, ProjectError> install_flyctl(const AppContext& ctx) {
  auto& log = logging::get(log_target::kSetup);
  const fs::path binary = flyctl_binary(home_dir(ctx));
  std::error_code ec;
  if (fs::exists(binary, ec)) {
    log.info("flyctl already installed at {}", text::path_to_utf8_lossy(binary));
    return {};
  }
  log.info("Installing flyctl via install script");
  return run_installer(ctx.settings().flyctl_installer_url, ctx.settings().flyctl_installer_sha256, unchanged_env(),
                       {"Failed to run flyctl install script: ", "flyctl install script failed: ", "flyctl"});
}

}  // namespace talven::setup
