#include "commands/projects/dev_watchers.hpp"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "commands/projects/air_config.hpp"
#include "utils/files/write.hpp"

namespace talven::projects {

namespace fs = std::filesystem;

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<DevWatcher>> by_folder;
};

// Never destroyed: watchers still running at exit are not joined from a static destructor; the cleanup
// job ends their processes with the application.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

std::string key(const fs::path& project_dir) { return project_dir.lexically_normal().string(); }

}  // namespace

void register_dev_watcher(std::unique_ptr<DevWatcher> watcher, const fs::path& project_dir) {
  std::unique_ptr<DevWatcher> previous;
  {
    std::lock_guard lock(registry().mutex);
    previous = std::exchange(registry().by_folder[key(project_dir)], std::move(watcher));
  }
  if (previous) previous->stop();  // outside the lock: stopping waits for its processes to end
}

bool stop_dev_watcher(const fs::path& project_dir) {
  std::unique_ptr<DevWatcher> watcher;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().by_folder.find(key(project_dir));
    if (it == registry().by_folder.end()) return false;
    watcher = std::move(it->second);
    registry().by_folder.erase(it);
  }
  watcher->stop();
  return true;
}

void stop_all_dev_watchers() {
  std::map<std::string, std::unique_ptr<DevWatcher>> all;
  {
    std::lock_guard lock(registry().mutex);
    all.swap(registry().by_folder);
  }
  for (auto& [folder, watcher] : all) watcher->stop();
}

std::expected<std::uint32_t, WatcherStartError> start_dev_watcher(const fs::path& project_dir, const fs::path& go,
                                                                 const platform::EnvOverrides& env,
                                                                 const fs::path& log_path) {
  // Emptied at every start, as for a server started directly; the build and the servers append to it.
  if (auto created = files::write_in_place(log_path, ""); !created) {
    return std::unexpected(WatcherStartError{.log_failed = true, .reason = created.error()});
  }
  auto text = files::read_all(project_dir / ".air.toml");
  AirConfig config = text ? parse_air_config(*text) : AirConfig{};
  auto watcher = DevWatcher::start({.project_dir = project_dir, .go = go, .env = env, .log_path = log_path,
                                    .config = std::move(config)});
  if (!watcher) return std::unexpected(WatcherStartError{.reason = watcher.error()});
  const std::uint32_t pid = (*watcher)->first_pid();
  register_dev_watcher(std::move(*watcher), project_dir);
  return pid;
}

}  // namespace talven::projects
