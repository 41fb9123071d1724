#pragma once
// The deploy job registry: one process-wide table of running deploy scripts (managed and own-account),
// behind one mutex held only to check, insert, remove or drain entries. An entry exists from the moment
// its script has started until the deploy runner, cancel_deploy or the quit clean-up removes it; whoever
// removes it owns the process from then on.
//
// A project is also claimed while its deploy is being prepared (service calls, files) and its script not
// yet started, so a second request for the same project is refused during that time as well.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/platform/process.hpp"

namespace talven::deploy {

struct DeployJob {
  std::shared_ptr<platform::Child> process;  // the interpreter running the script
  std::string project_id;
  // The job's Docker credentials folder. Its runner removes it when the job ends; the quit clean-up
  // removes it too, because the application exits before the runner gets that far.
  std::filesystem::path credentials_dir;
};

class DeployJobRegistry {
 public:
  // Holds a project's claim while its deploy is prepared; dropping it releases the claim (once the job is
  // inserted, the entry itself keeps the project busy).
  class Claim {
   public:
    Claim(DeployJobRegistry* registry, std::string project_id)
        : registry_(registry), project_id_(std::move(project_id)) {}
    Claim(Claim&& other) noexcept
        : registry_(std::exchange(other.registry_, nullptr)), project_id_(std::move(other.project_id_)) {}
    Claim& operator=(Claim&&) = delete;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim();

   private:
    DeployJobRegistry* registry_;
    std::string project_id_;
  };

  // None when the project has a job in the table or a deploy being prepared.
  [[nodiscard]] std::optional<Claim> claim(std::string_view project_id);
  void insert(const std::string& job_id, DeployJob job);
  [[nodiscard]] std::optional<DeployJob> remove(const std::string& job_id);
  [[nodiscard]] std::vector<std::pair<std::string, DeployJob>> remove_all();
  [[nodiscard]] std::size_t size() const;

  // Deploy runners in flight. A runner counts from its start until its last event has been emitted.
  void runner_started();
  void runner_finished();
  // Waits until no runner is in flight; false on time-out. For orderly shut-downs and tests that must
  // not let a runner outlive the application handle it uses.
  [[nodiscard]] bool wait_for_runners(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, DeployJob> jobs_;
  std::multiset<std::string> preparing_;
  std::size_t runners_ = 0;
  std::condition_variable runners_done_;
};

// The application's registry.
[[nodiscard]] DeployJobRegistry& job_registry();

}  // namespace talven::deploy
