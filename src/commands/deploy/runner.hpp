#pragma once
// The deploy runner: one per job, on its own thread. It streams the script's output as "deploy-log"
// events (standard error lines prefixed "[stderr] "), keeps the last 20 standard-error lines for the
// failure message, finds out how the job ended, links the project on success, removes the credentials
// folder and reports the end with exactly one "deploy-status" event.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/context.hpp"
#include "types/deploy.hpp"
#include "utils/platform/process.hpp"

namespace talven::deploy {

inline constexpr std::size_t kStderrTailLines = 20;

// The log lines of a runner; the managed and the own-account deploy word them differently.
struct RunnerTexts {
  std::string_view stdout_line;         // Debug, the line
  std::string_view stderr_line;         // Warn, the line
  std::string_view stdout_read_error;   // Error, the reason
  std::string_view stderr_read_error;   // Error, the reason
  std::string_view stderr_panicked;     // Error, what ended the standard-error reader
  std::string_view failed;              // Error, the failure message
  std::string_view cleanup_failed;      // Warn, why the credentials folder stayed
  std::string_view finished;            // Info, job id and status
};

inline constexpr RunnerTexts kManagedRunnerTexts{
    "deploy: {}",
    "deploy stderr: {}",
    "deploy stdout read error: {}",
    "deploy stderr read error: {}",
    "deploy stderr thread panicked: {}",
    "Deploy failed: {}",
    "Deploy: failed to clean up temp docker config: {}",
    "Deploy job {} finished: {}",
};

inline constexpr RunnerTexts kByofRunnerTexts{
    "deploy-byof: {}",
    "deploy-byof stderr: {}",
    "deploy-byof stdout read error: {}",
    "deploy-byof stderr read error: {}",
    "deploy-byof stderr thread panicked: {}",
    "Deploy BYOF failed: {}",
    "Deploy BYOF: failed to clean up temp docker config: {}",
    "Deploy BYOF job {} finished: {}",
};

struct RunnerJob {
  std::string job_id;
  std::string project_id;
  std::string slug;  // reported in "deploy-status" and stored as the project's link on success
  std::filesystem::path credentials_dir;
  std::shared_ptr<platform::Child> process;
  std::optional<platform::PipeReader> out;
  std::optional<platform::PipeReader> err;
  const RunnerTexts* texts = &kManagedRunnerTexts;
  // Runs on the runner's thread once the end is known (after the link was set on success, before the
  // credentials folder is removed). Cannot change the status.
  std::function<void(DeployStatus)> after_end;
};

// The failure message of a script that exited with `code`: "Deploy process exited with code {}", followed
// by ":\n" and the standard-error tail joined by line feeds when the tail is not empty.
[[nodiscard]] std::string exit_failure_message(int code, const std::vector<std::string>& tail);

// Starts the runner thread. The job must already be in the registry: the runner takes it out when the
// output ends, and a job that is gone by then was cancelled. Error: why no thread could be started (the
// job is then the caller's to end).
[[nodiscard]] std::expected<void, std::string> start_runner(AppContext& ctx, RunnerJob job);

}  // namespace talven::deploy
