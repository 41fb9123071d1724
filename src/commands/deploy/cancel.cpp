#include "commands/deploy/commands.hpp"
#include "commands/deploy/deploy_files.hpp"
#include "commands/deploy/job_registry.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"

namespace talven::deploy {

std::expected<void, DeployError> cancel_deploy(AppContext& ctx, std::string_view job_id) {
  auto& log = logging::get(log_target::kDeploy);
  auto job = job_registry().remove(std::string(job_id));
  if (!job) {
    log.warn("cancel_deploy: job {} not found", job_id);
    return std::unexpected(DeployError::ServerError("Deploy job not found"));
  }
  // The cancel's own status goes out first: once the tree is killed the runner's output ends at once and
  // it reports the end (with the slug), which must come second.
  ctx.emit("deploy-status",
           to_json(DeployStatusPayload{std::string(job_id), job->project_id, "", DeployStatus::Cancelled, std::nullopt}));
  // The interpreter and what it started: a ko left running would go on pushing, and a flyctl left
  // running would finish the deploy the user has just been told was cancelled. Lines already written
  // still reach the UI until the pipes close.
  job->process->kill_tree();
  log.info("Cancelled deploy job {}", job_id);
  return {};
}

void cleanup_deploy_jobs() {
  auto& log = logging::get(log_target::kDeploy);
  for (auto& [job_id, job] : job_registry().remove_all()) {
    log.info("Cleaning up deploy job {}", job_id);
    if (auto killed = job.process->kill(); !killed) {
      log.error("Failed to kill deploy job {} during cleanup: {}", job_id, killed.error());
    }
    // The runner that would remove it does not outlive the exit; a token must not stay behind on disk.
    if (!job.credentials_dir.empty()) {
      if (auto removed = remove_credentials_dir(job.credentials_dir); !removed) {
        log.warn("Deploy: failed to clean up temp docker config: {}", removed.error());
      }
    }
  }
}

}  // namespace talven::deploy
