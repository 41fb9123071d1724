#pragma once
// The cleanup job: long-lived children (dev servers, deploy scripts) are put into it right after they
// start, and they die with the application however it ends, even by a crash or SIGKILL.
//
// Windows: a Job Object with kill-on-close; the system kills its members when the application's last
// handle to it closes. Linux: a watchdog process forked at start-up that holds the reading end of a pipe
// only the application writes to. Assigned children lead their own process group (spawn's
// `assign_to_job` arranges that); the watchdog learns each group through the pipe and, when the pipe
// closes because the application ended in any way, kills every process of those groups and every
// descendant of them, also those that moved to a group or session of their own (a hot-reload tool runs
// the built server on a terminal of its own). Every assigned child, and every terminal's shell, also
// starts with a marker entry in its environment, unique to this run, which its descendants inherit; the
// watchdog ends every process carrying it too. That reaches what ancestry cannot: a daemon that left its
// session and whose parent ended (adopted by init), such as `setsid server &` typed into a terminal, and a
// child started the instant before the application died, before it could be assigned. Children that are
// not assigned (tool runs, the browser) carry no marker and are left alone.
//
// Log target: talven_lib::utils::platform::job. Lines on Linux:
//   Info  "Cleanup watchdog started (pid {}): assigned process groups are killed when the application exits"
//   Error "Failed to start the cleanup watchdog: {}"
//   Info  "job::assign: process {} added to cleanup job"
//   Warn  "job::assign: failed to assign process {} to job: {}"
#include <cstdint>

namespace talven::platform::job {

// Creates the process-wide cleanup job once, logging the outcome. Called by the start-up hook; the
// application runs on without the guarantee when it fails. Later calls do nothing.
void create_cleanup_job();

// Puts a started child into the cleanup job; does nothing when there is none. Never fails its caller.
// Prefer SpawnOptions::assign_to_job, which also gives the child its own process group on Linux (and on
// Windows assigns it before it runs).
void assign(std::uint32_t pid);

// True once the cleanup job exists.
[[nodiscard]] bool is_active();

}  // namespace talven::platform::job
