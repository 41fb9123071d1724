#pragma once
// The hot reload built into this application, for when the air tool cannot be had: it does what air does
// with a project's .air.toml. A change to a watched file (by extension, outside the skipped folders and
// patterns) waits out the delay, runs the build command (the Go command it names is the toolchain's),
// and when the build succeeds stops the running server (interrupt first when configured, killed after
// the kill delay) and starts the new binary on the same port. A failed build leaves the last good server
// running; the compiler's errors go to server.log with everything else.
//
// The build and the server are put into the cleanup job and lead their own process groups; stop() ends
// both with their trees, so nothing outlives the watcher.
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/projects/air_config.hpp"
#include "utils/platform/dir_watch.hpp"
#include "utils/platform/process.hpp"

namespace talven::projects {

class DevWatcher {
 public:
  struct Options {
    std::filesystem::path project_dir;
    std::filesystem::path go;       // the toolchain's Go command
    platform::EnvOverrides env;     // the dev-server environment, PORT included
    std::filesystem::path log_path; // appended to; the caller empties it before the start
    AirConfig config;
  };

  // Starts watching and starts the first build; error: why the folder cannot be watched or the build
  // cannot be started.
  [[nodiscard]] static std::expected<std::unique_ptr<DevWatcher>, std::string> start(Options options);

  DevWatcher(const DevWatcher&) = delete;
  DevWatcher& operator=(const DevWatcher&) = delete;
  ~DevWatcher();

  // The process id of the first build's Go command.
  [[nodiscard]] std::uint32_t first_pid() const { return first_pid_; }

  // Ends the watching, any build in progress and the server (with their trees); returns once they are
  // gone. Later calls do nothing.
  void stop();

  // The paths relative to the project folder that would start a rebuild, out of `changed`; exposed for
  // tests of the filter rules.
  [[nodiscard]] static bool is_relevant(const AirConfig& config, const std::filesystem::path& relative);
  [[nodiscard]] static bool skips_dir(const AirConfig& config, const std::filesystem::path& relative);

 private:
  explicit DevWatcher(Options options);
  void run(std::shared_ptr<platform::Child> first_build);
  [[nodiscard]] std::expected<std::shared_ptr<platform::Child>, std::string> start_build();
  // Waits for the build; true when it succeeded. Its output is already in the log.
  bool finish_build(const std::shared_ptr<platform::Child>& build);
  void restart_server();
  void stop_server(bool graceful);
  void note(std::string_view line) const;
  bool stopping() const;

  Options options_;
  std::unique_ptr<platform::DirWatch> watch_;
  std::uint32_t first_pid_ = 0;
  std::optional<platform::Child> server_;  // touched by the watcher thread only
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::shared_ptr<platform::Child> build_;  // the build in progress, shared with stop()
  std::thread thread_;
  std::once_flag stopped_;
};

}  // namespace talven::projects
