#pragma once
// Which chat session has a running `claude` turn, so that the turn can be aborted. One process-wide map
// from the UI's session id to the process id, behind one mutex held for a single insert or removal.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace talven::chat {

class ChatSessionRegistry {
 public:
  // Records a started turn; a session that already has an entry gets the new process id.
  void insert(const std::string& session_id, std::uint32_t pid);

  // Removes the session's entry and gives its process id (abort).
  [[nodiscard]] std::optional<std::uint32_t> take(const std::string& session_id);

  // Removes the session's entry only while it still names `pid`: the reader of a killed turn must not
  // drop the entry of a newer turn of the same session started in the meantime. True when removed.
  bool remove_if_owned(const std::string& session_id, std::uint32_t pid);

  [[nodiscard]] std::optional<std::uint32_t> find(const std::string& session_id) const;
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::uint32_t, std::less<>> sessions_;
};

// The process-wide registry.
[[nodiscard]] ChatSessionRegistry& chat_sessions();

}  // namespace talven::chat
