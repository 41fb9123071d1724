#include "commands/projects/project_lock.hpp"

#include <map>
#include <string>

namespace talven::projects {

ProjectLock lock_project(std::string_view project_id) {
  static std::mutex table_mutex;
  // Never shrinks: one small entry per project id used in this run.
  static auto* table = new std::map<std::string, std::shared_ptr<std::mutex>, std::less<>>();
  std::shared_ptr<std::mutex> mutex;
  {
    std::lock_guard lock(table_mutex);
    auto it = table->find(project_id);
    if (it == table->end()) it = table->emplace(std::string(project_id), std::make_shared<std::mutex>()).first;
    mutex = it->second;
  }
  return ProjectLock(std::move(mutex));
}

}  // namespace talven::projects
