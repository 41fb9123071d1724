#pragma once
// Checkpoint commits and restores of one project take turns: each holds the project's gate while it
// works. Agent chat turns are counted here too, so a restore never rewrites files under an agent that is
// still editing them (it is refused), and a turn that starts during a restore waits for it to finish.
// Keyed by the project folder, which every caller knows; different projects never wait for each other.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>

namespace talven::checkpoints {

struct Gate {
  std::mutex mutex;     // held by a commit or a restore for its whole length
  std::size_t turns = 0;  // agent chat turns running in the folder; guarded by `mutex`
};

// The folder's gate; one per folder for the life of the process (a few bytes each).
[[nodiscard]] std::shared_ptr<Gate> gate_for(const std::filesystem::path& project_dir);

// Counts an agent turn from construction to destruction. Construction waits for a restore in progress.
class TurnMark {
 public:
  explicit TurnMark(std::shared_ptr<Gate> gate);
  ~TurnMark();
  TurnMark(const TurnMark&) = delete;
  TurnMark& operator=(const TurnMark&) = delete;

 private:
  std::shared_ptr<Gate> gate_;
};

}  // namespace talven::checkpoints

namespace talven::checkpoints {

// True while an agent chat turn runs in the folder.
[[nodiscard]] bool turn_running(const std::filesystem::path& project_dir);

}  // namespace talven::checkpoints
