#pragma once
// Which chat session has a running `claude` turn, so that the turn can be aborted (and ended at quit).
// One process-wide map from the UI's session id to the turn's process, behind one mutex held for a
// single insert or removal. Entries hold the process itself, not only its id: ending a turn goes through
// the process (Child::kill_tree), which never signals an id after the process has been reaped.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "utils/platform/process.hpp"

namespace talven::chat {

struct RunningTurn {
  std::string session_id;
  std::uint32_t pid = 0;
  std::shared_ptr<platform::Child> process;  // null only in tests of the map itself
};

class ChatSessionRegistry {
 public:
  // Records a started turn; a session that already has an entry gets the new turn.
  void insert(const std::string& session_id, std::uint32_t pid, std::shared_ptr<platform::Child> process = nullptr);

  // Removes the session's entry and gives it (abort): whoever takes an entry out ends its process.
  [[nodiscard]] std::optional<RunningTurn> take(const std::string& session_id);

  // Removes every entry (quit).
  [[nodiscard]] std::vector<RunningTurn> take_all();

  // Removes the session's entry only while it still names `pid`: the reader of a killed turn must not
  // drop the entry of a newer turn of the same session started in the meantime. True when removed.
  bool remove_if_owned(const std::string& session_id, std::uint32_t pid);

  [[nodiscard]] std::optional<std::uint32_t> find(const std::string& session_id) const;
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, RunningTurn, std::less<>> sessions_;
};

// The process-wide registry.
[[nodiscard]] ChatSessionRegistry& chat_sessions();

}  // namespace talven::chat
