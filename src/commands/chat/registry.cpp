#include "commands/chat/registry.hpp"

namespace talven::chat {

void ChatSessionRegistry::insert(const std::string& session_id, std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  sessions_[session_id] = pid;
}

std::optional<std::uint32_t> ChatSessionRegistry::take(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return std::nullopt;
  std::uint32_t pid = it->second;
  sessions_.erase(it);
  return pid;
}

bool ChatSessionRegistry::remove_if_owned(const std::string& session_id, std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end() || it->second != pid) return false;
  sessions_.erase(it);
  return true;
}

std::optional<std::uint32_t> ChatSessionRegistry::find(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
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
