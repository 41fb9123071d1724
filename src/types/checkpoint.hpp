#pragma once
// The records of a project's checkpoints: one commit of the project's git repository each, made at the
// end of an agent turn, by a restore, by the project's creation, or by anyone else who committed there.
#include <cstdint>
#include <optional>
#include <string>

#include "types/json.hpp"

namespace talven {

struct Checkpoint {
  std::string id;          // the commit's full hash
  std::string message;     // its subject line
  std::string created_at;  // UTC RFC 3339, from the commit's author time
  // "creation" (the repository's first commit), "turn" (an agent turn), "restore", or "commit" (made by
  // the agent or the user themselves).
  std::string kind;
  std::optional<std::string> restored_from;  // for a restore: the checkpoint it brought back
  std::uint32_t files_changed = 0;
  std::uint32_t insertions = 0;
  std::uint32_t deletions = 0;
};
[[nodiscard]] Json to_json(const Checkpoint& c);

// What `checkpoint_diff` answers: the changes of one checkpoint against the one before it.
struct CheckpointDiff {
  std::string id;
  std::string diff;        // unified diff text
  bool truncated = false;  // the diff was longer than the answer may be and was cut at a line end
};
[[nodiscard]] Json to_json(const CheckpointDiff& d);

// What `restore_checkpoint` answers: the checkpoint the restore made (null when the project already
// matched), and the dev server's new process id when it was running and was restarted.
struct RestoreResult {
  std::optional<Checkpoint> checkpoint;
  std::optional<std::uint32_t> server_pid;
};
[[nodiscard]] Json to_json(const RestoreResult& r);

}  // namespace talven
