#include "commands/deploy/launch.hpp"

#include <memory>

#include "commands/deploy/job_registry.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/script.hpp"

namespace talven::deploy {

std::expected<void, DeployError> launch_script(AppContext& ctx, ScriptLaunch launch, CredentialsDir credentials) {
  auto& log = logging::get(log_target::kDeploy);
  auto interpreter = platform::script_interpreter(std::move(launch.script));
  auto child = platform::spawn({.program = interpreter.program,
                                .args = std::move(interpreter.args),
                                .env = std::move(launch.env),
                                .cwd = launch.project_dir,
                                .in = platform::Stdio::null(),
                                .out = platform::Stdio::pipe(),
                                .err = platform::Stdio::pipe(),
                                .hidden = true,
                                // Into the cleanup job before it runs: ko and flyctl die with the application.
                                .assign_to_job = true});
  if (!child) {
    log.error("{}: failed to spawn process: {}", launch.log_prefix, child.error().reason);
    return std::unexpected(DeployError::ServerError("Failed to spawn deploy process: " + child.error().reason));
  }
  log.info("{}: process spawned with pid {}", launch.log_prefix, child->pid());

  RunnerJob job;
  job.out = child->take_stdout();
  job.err = child->take_stderr();
  job.process = std::make_shared<platform::Child>(std::move(*child));
  job.job_id = launch.job_id;
  job.project_id = launch.project_id;
  job.slug = std::move(launch.slug);
  job.credentials_dir = credentials.path();
  job.texts = launch.texts;
  job.after_end = std::move(launch.after_end);

  auto process = job.process;
  job_registry().insert(launch.job_id, DeployJob{process, launch.project_id, credentials.path()});
  if (auto started = start_runner(ctx, std::move(job)); !started) {
    // Without a runner nobody would ever read its output or end the job.
    if (auto taken = job_registry().remove(launch.job_id)) (void)taken->process->kill();
    return std::unexpected(DeployError::ServerError("Failed to spawn deploy process: " + started.error()));
  }
  (void)credentials.release();  // the runner's now
  return {};
}

}  // namespace talven::deploy
