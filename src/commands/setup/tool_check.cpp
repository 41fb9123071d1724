#include "commands/setup/tool_check.hpp"

#include "commands/setup/output_text.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/process.hpp"

namespace talven::setup {

std::expected<void, ProjectError> run_tool_check(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args, std::string_view display_name,
                                                 const std::optional<std::string>& path_value) {
  auto& log = logging::get(log_target::kSetup);
  platform::SpawnOptions options;
  options.program = program;
  options.args = args;
  options.hidden = true;
  if (path_value) options.env["PATH"] = *path_value;

  auto run = platform::run_captured(std::move(options));
  if (!run) {
    log.error("[SETUP FAIL] {} could not be executed: {}", display_name, run.error().reason);
    return std::unexpected(ProjectError::SetupError(std::string(display_name) + " could not be executed: " +
                                                    run.error().reason));
  }
  if (!run->status.success()) {
    auto err = trimmed(run->stderr_text);
    log.error("[SETUP FAIL] {} exited with {}: {}", display_name, describe_exit(run->status), err);
    return std::unexpected(ProjectError::SetupError(std::string(display_name) + " verification failed: " + err));
  }
  log.info("[SETUP OK] {}: {}", display_name, trimmed(run->stdout_text));
  return {};
}

}  // namespace talven::setup
