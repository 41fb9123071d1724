#pragma once
// Clean-up that other modules contribute to the quit flow. The deploy module owns its job registry; it
// registers how to end those jobs once at start-up, and the quit flow (and SIGINT/SIGTERM in --serve
// mode) runs it after dev servers and terminals are stopped.
namespace talven::app {

// Ends every deploy job still listed. Must not throw and must not fail the quit: it logs and goes on.
using DeployJobsCleanup = void (*)();

// Registers the deploy jobs clean-up (null removes it). The last registration wins.
void set_deploy_jobs_cleanup(DeployJobsCleanup cleanup);

// Runs the registered clean-up; without one there are no deploy jobs to end.
void run_deploy_jobs_cleanup();

}  // namespace talven::app
