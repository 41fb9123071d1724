#include "commands/deploy/job_registry.hpp"

#include <algorithm>

namespace talven::deploy {

DeployJobRegistry::Claim::~Claim() {
  if (registry_ == nullptr) return;
  std::lock_guard lock(registry_->mutex_);
  if (auto it = registry_->preparing_.find(project_id_); it != registry_->preparing_.end()) {
    registry_->preparing_.erase(it);
  }
}

std::optional<DeployJobRegistry::Claim> DeployJobRegistry::claim(std::string_view project_id) {
  std::lock_guard lock(mutex_);
  std::string id(project_id);
  if (preparing_.contains(id)) return std::nullopt;
  if (std::ranges::any_of(jobs_, [&](const auto& entry) { return entry.second.project_id == id; })) {
    return std::nullopt;
  }
  preparing_.insert(id);
  return std::optional<Claim>(std::in_place, this, std::move(id));
}

void DeployJobRegistry::insert(const std::string& job_id, DeployJob job) {
  std::lock_guard lock(mutex_);
  jobs_[job_id] = std::move(job);
}

std::optional<DeployJob> DeployJobRegistry::remove(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return std::nullopt;
  DeployJob job = std::move(it->second);
  jobs_.erase(it);
  return job;
}

std::vector<std::pair<std::string, DeployJob>> DeployJobRegistry::remove_all() {
  std::vector<std::pair<std::string, DeployJob>> out;
  std::lock_guard lock(mutex_);
  for (auto& [id, job] : jobs_) out.emplace_back(id, std::move(job));
  jobs_.clear();
  return out;
}

std::size_t DeployJobRegistry::size() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void DeployJobRegistry::runner_started() {
  std::lock_guard lock(mutex_);
  ++runners_;
}

void DeployJobRegistry::runner_finished() {
  {
    std::lock_guard lock(mutex_);
    --runners_;
  }
  runners_done_.notify_all();
}

bool DeployJobRegistry::wait_for_runners(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return runners_done_.wait_for(lock, timeout, [this] { return runners_ == 0; });
}

DeployJobRegistry& job_registry() {
  // Never destroyed: runner threads and the quit path may still use it while static destructors run.
  static auto* instance = new DeployJobRegistry();
  return *instance;
}

}  // namespace talven::deploy
