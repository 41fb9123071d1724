#pragma once
// The built-in watchers that run projects' dev servers, one per project folder. A watcher lives in this
// process, so the recorded server id alone cannot stop it: stopping, restarting, deleting a project and
// quitting come through here first.
#include <filesystem>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "commands/projects/dev_watcher.hpp"

namespace talven::projects {

// Registers a started watcher for its project folder, replacing (and stopping) any earlier one.
void register_dev_watcher(std::unique_ptr<DevWatcher> watcher, const std::filesystem::path& project_dir);

// Stops the project's watcher with its build and server. False when the project has none.
bool stop_dev_watcher(const std::filesystem::path& project_dir);

// Stops every watcher (quit).
void stop_all_dev_watchers();

struct WatcherStartError {
  bool log_failed = false;  // server.log could not be created
  std::string reason;
};

// Empties server.log, reads the project's .air.toml, starts a watcher with the dev-server environment and
// registers it. Returns the first build's process id.
[[nodiscard]] std::expected<std::uint32_t, WatcherStartError> start_dev_watcher(const std::filesystem::path& project_dir,
                                                                                const std::filesystem::path& go,
                                                                                const platform::EnvOverrides& env,
                                                                                const std::filesystem::path& log_path);

}  // namespace talven::projects
