#pragma once
// The process-wide registry of open terminal sessions (one mutex, held only to look up, insert or
// remove; sessions are ended outside it). Sessions enter at the end of create_pty and leave only through
// close_pty, project deletion or shutdown; a shell that exits by itself stays registered until then.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/terminal/session.hpp"

namespace talven::terminal {

class PtySessionRegistry {
 public:
  void insert(std::shared_ptr<PtySession> session);
  // Inserts unless the id is taken; false (and nothing changed) when it is.
  [[nodiscard]] bool insert_new(std::shared_ptr<PtySession> session);
  [[nodiscard]] std::shared_ptr<PtySession> find(const std::string& id) const;
  // Removed sessions are returned for the caller to end outside the lock.
  [[nodiscard]] std::shared_ptr<PtySession> remove(const std::string& id);
  [[nodiscard]] std::vector<std::shared_ptr<PtySession>> remove_with_prefix(std::string_view prefix);
  [[nodiscard]] std::vector<std::shared_ptr<PtySession>> remove_all();
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<PtySession>> sessions_;
};

// The application's registry.
[[nodiscard]] PtySessionRegistry& registry();

// The prefix all session ids of a project share: "pty-{project id}-".
[[nodiscard]] std::string session_prefix(std::string_view project_id);

// Project deletion: ends every session of the project, logging Info "Killed PTY session {} for project
// delete" for each (target talven_lib::commands::projects, the deletion's own).
void end_project_sessions(std::string_view project_id);

// Quit: ends every session, logging Info "Killing PTY session {}" for each (target
// talven_lib::commands::projects, the quit clean-up's own).
void end_all_sessions();

}  // namespace talven::terminal
