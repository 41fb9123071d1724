#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/json.hpp"

namespace talven {

// Payload of "setup-progress".
struct SetupProgress {
  std::string step;
  double progress = 0.0;  // 0 when a step starts, a fraction during a download, 1.0 when done
  std::uint32_t total_steps = 8;
  std::uint32_t current_step = 1;
};
[[nodiscard]] Json to_json(const SetupProgress& p);

// One tool looked for on the user's PATH.
struct LocalTool {
  std::string tool;                    // "go", "claude", "codex", "gemini", "node", "ko", "flyctl"
  std::optional<std::string> path;     // where it was found; null when it is not on the PATH
  std::optional<std::string> version;  // the first line its version command printed
  // null when it can be used; "missing", "too_old" (Go below the template's minimum) or "not_working"
  // (its version command failed or did not end in time).
  std::optional<std::string> problem;
};
[[nodiscard]] Json to_json(const LocalTool& t);

// What talven found on this computer, and whether it is enough to work with: a Go of at least the
// template's minimum version and at least one agent CLI. Node.js, ko and flyctl are optional.
struct LocalToolsReport {
  bool usable = false;
  std::string go_minimum;          // "1.19", from the template's go.mod
  std::vector<LocalTool> tools;    // go, claude, codex, gemini, node, ko, flyctl
  bool chosen = false;             // the choice is recorded in the setup status
};
[[nodiscard]] Json to_json(const LocalToolsReport& r);

}  // namespace talven
