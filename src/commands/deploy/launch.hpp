#pragma once
// The part both deploy kinds share once their files are written: start the deploy script under the
// interpreter, put it into the cleanup job and the job registry, and hand it to a runner.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "commands/deploy/deploy_files.hpp"
#include "commands/deploy/runner.hpp"
#include "lib/context.hpp"
#include "types/errors.hpp"
#include "utils/platform/process.hpp"

namespace talven::deploy {

struct ScriptLaunch {
  std::string job_id;
  std::string project_id;
  std::string slug;
  std::string script;
  std::filesystem::path project_dir;
  platform::EnvOverrides env;  // the deploy-script environment with the deploy variables
  std::string_view log_prefix;  // "Deploy" or "Deploy BYOF"
  const RunnerTexts* texts = &kManagedRunnerTexts;
  std::function<void(DeployStatus)> after_end;
};

// Starts the script (hidden, in the project folder, output piped, in the cleanup job). The credentials
// folder passes to the runner, which removes it when the job ends. Not started: logs Error
// "<prefix>: failed to spawn process: {}" and fails with "Failed to spawn deploy process: {}".
[[nodiscard]] std::expected<void, DeployError> launch_script(AppContext& ctx, ScriptLaunch launch,
                                                             CredentialsDir credentials);

}  // namespace talven::deploy
