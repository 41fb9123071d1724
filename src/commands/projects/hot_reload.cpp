#include "commands/projects/hot_reload.hpp"

#include <atomic>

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
  auto planned = platform::run_captured({.program = go,
                                         .args = {"run", "-n", std::string(kAirModule)},
                                         .env = std::move(probe_env),
                                         .cwd = project_dir,
                                         .hidden = true});
  return planned && planned->status.success();
}

bool take_watcher_notice() {
  static std::atomic<bool> shown{false};
  return !shown.exchange(true);
}

}  // namespace talven::projects
