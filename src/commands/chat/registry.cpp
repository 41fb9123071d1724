#include "commands/chat/registry.hpp"

namespace talven::chat {

void ChatSessionRegistry::insert(const std::string& session_id, std::uint32_t pid,
                                 std::shared_ptr<platform::Child> process) {
  std::lock_guard lock(mutex_);
  sessions_[session_id] = RunningTurn{session_id, pid, std::move(process)};
}

std::optional<RunningTurn> ChatSessionRegistry::take(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return std::nullopt;
  RunningTurn turn = std::move(it->second);
  sessions_.erase(it);
  return turn;
}

std::vector<RunningTurn> ChatSessionRegistry::take_all() {
  std::vector<RunningTurn> out;
  std::lock_guard lock(mutex_);
  for (auto& [id, turn] : sessions_) out.push_back(std::move(turn));
  sessions_.clear();
  return out;
}

bool ChatSessionRegistry::remove_if_owned(const std::string& session_id, std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end() || it->second.pid != pid) return false;
  sessions_.erase(it);
  return true;
}

std::optional<std::uint32_t> ChatSessionRegistry::find(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return std::nullopt;
  return it->second.pid;
}

std::size_t ChatSessionRegistry::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

ChatSessionRegistry& chat_sessions() {
  // Never destroyed: reader threads of turns still running may use it while static destructors run.
  static auto* registry = new ChatSessionRegistry();
  return *registry;
}

}  // namespace talven::chat
