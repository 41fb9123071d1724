#include "commands/projects/hot_reload.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/platform/kill.hpp"

namespace talven::projects {

std::string_view hot_reload_name(HotReload mode) {
  switch (mode) {
    case HotReload::Air: return "air";
    case HotReload::Watcher: return "watcher";
    case HotReload::Off: return "off";
  }
  return "off";
}

bool air_available_offline(const std::filesystem::path& go, const platform::EnvOverrides& env,
                           const std::filesystem::path& project_dir) {
  platform::EnvOverrides probe_env = env;
  probe_env["GOPROXY"] = "off";
  auto probe = platform::spawn({.program = go,
                                .args = {"run", "-n", std::string(kAirModule)},
                                .env = std::move(probe_env),
                                .cwd = project_dir,
                                .hidden = true,
                                .new_process_group = true,
                                .assign_to_job = true});
  if (!probe) return false;
  // With the proxy off nothing is downloaded, but a module whose checksum was never looked up sends the
  // Go command to the checksum database, which a network that drops packets can keep waiting for a long
  // time. Such a module is as good as missing: the start does not wait for it.
  const auto deadline = std::chrono::steady_clock::now() + kAirProbeTimeout;
  for (;;) {
    auto ended = probe->try_wait();
    if (!ended) return false;
    if (ended->has_value()) return (*ended)->success();
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  platform::kill_process_tree(probe->pid());
  (void)probe->wait();
  return false;
}

void fetch_air_in_background(const std::filesystem::path& go, const platform::EnvOverrides& env,
                             const std::filesystem::path& working_dir) {
  static std::atomic<bool> started{false};
  const char* proxy = std::getenv("GOPROXY");
  if (proxy != nullptr && std::string_view(proxy) == "off") return;
  if (started.exchange(true)) return;
  auto child = platform::spawn({.program = go,
                                .args = {"run", "-n", std::string(kAirModule)},
                                .env = env,
                                .cwd = working_dir,
                                .hidden = true,
                                .new_process_group = true,
                                .assign_to_job = true});
  auto& log = logging::get(log_target::kProjects);
  if (child) {
    log.info("Fetching air {} into the module cache in the background (pid {})", kAirVersion, child->pid());
  } else {
    log.warn("Could not start fetching air {}: {}", kAirVersion, child.error().reason);
  }
}

bool take_watcher_notice() {
  static std::atomic<bool> shown{false};
  return !shown.exchange(true);
}

}  // namespace talven::projects
