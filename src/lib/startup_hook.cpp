#include "lib/startup_hook.hpp"

#include "commands/app/shutdown_hooks.hpp"
#include "commands/deploy/commands.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "lib/settings.hpp"
#include "utils/platform/job.hpp"

namespace talven {

void run_startup_hook(AppContext& ctx, const CommandLine&) {
  auto& log = logging::get(log_target::kApp);
  log.info("Application starting up");
  log.debug("App handle initialized for package: {}", kProductName);
  platform::job::create_cleanup_job();
  // The quit flow (and a termination signal) ends every deploy job still running.
  app::set_deploy_jobs_cleanup(&deploy::cleanup_deploy_jobs);
}

}  // namespace talven
