#pragma once
// One lock per project for the operations that start, stop or remove what runs in it: start_go_server,
// stop_go_server and delete_project take turns on one project (a start running beside a deletion could
// otherwise leave a server nobody recorded), while different projects proceed side by side.
#include <memory>
#include <mutex>
#include <string_view>

namespace talven::projects {

class ProjectLock {
 public:
  explicit ProjectLock(std::shared_ptr<std::mutex> mutex) : mutex_(std::move(mutex)), lock_(*mutex_) {}

 private:
  std::shared_ptr<std::mutex> mutex_;  // kept alive while held
  std::unique_lock<std::mutex> lock_;
};

// Blocks until the project's operations lock is free and holds it for the returned object's lifetime.
[[nodiscard]] ProjectLock lock_project(std::string_view project_id);

}  // namespace talven::projects
