#include "commands/app/shutdown_hooks.hpp"

#include <atomic>

namespace talven::app {

namespace {

// A plain atomic pointer: readable from the signal-driven shutdown path and never torn down by static
// destructors while a quit is under way.
std::atomic<DeployJobsCleanup> g_deploy_jobs_cleanup{nullptr};

}  // namespace

void set_deploy_jobs_cleanup(DeployJobsCleanup cleanup) { g_deploy_jobs_cleanup.store(cleanup); }

void run_deploy_jobs_cleanup() {
  if (auto cleanup = g_deploy_jobs_cleanup.load()) cleanup();
}

}  // namespace talven::app
