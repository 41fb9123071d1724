#include "commands/terminal/registry.hpp"

#include "commands/checkpoints/terminal_watch.hpp"
#include "lib/log_targets.hpp"
#include "lib/logging.hpp"

namespace talven::terminal {

void PtySessionRegistry::insert(std::shared_ptr<PtySession> session) {
  std::lock_guard lock(mutex_);
  sessions_[session->id()] = std::move(session);
}

bool PtySessionRegistry::insert_new(std::shared_ptr<PtySession> session) {
  std::lock_guard lock(mutex_);
  return sessions_.emplace(session->id(), session).second;
}

std::shared_ptr<PtySession> PtySessionRegistry::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<PtySession> PtySessionRegistry::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  auto session = std::move(it->second);
  sessions_.erase(it);
  return session;
}

std::vector<std::shared_ptr<PtySession>> PtySessionRegistry::remove_with_prefix(std::string_view prefix) {
  std::vector<std::shared_ptr<PtySession>> out;
  std::lock_guard lock(mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (std::string_view(it->first).starts_with(prefix)) {
      out.push_back(std::move(it->second));
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

std::vector<std::shared_ptr<PtySession>> PtySessionRegistry::remove_all() {
  std::vector<std::shared_ptr<PtySession>> out;
  std::lock_guard lock(mutex_);
  for (auto& [id, session] : sessions_) out.push_back(std::move(session));
  sessions_.clear();
  return out;
}

std::size_t PtySessionRegistry::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

PtySessionRegistry& registry() {
  // Never destroyed: reader threads and the quit path may still use it while static destructors run.
  static auto* instance = new PtySessionRegistry();
  return *instance;
}

std::string session_prefix(std::string_view project_id) { return "pty-" + std::string(project_id) + "-"; }

void end_project_sessions(std::string_view project_id) {
  for (auto& session : registry().remove_with_prefix(session_prefix(project_id))) {
    checkpoints::forget_terminal(session->id());
    session->end();
    logging::get(log_target::kProjects).info("Killed PTY session {} for project delete", session->id());
  }
}

void end_all_sessions() {
  for (auto& session : registry().remove_all()) {
    checkpoints::forget_terminal(session->id());
    logging::get(log_target::kProjects).info("Killing PTY session {}", session->id());
    session->end();
  }
}

}  // namespace talven::terminal
