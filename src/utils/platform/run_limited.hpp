#pragma once
// run_captured for a program that is not ours to trust (a tool found on the user's PATH, say): when it
// has not ended within `limit`, it is ended with all its descendants (Child::kill_tree) and `timed_out`
// is set; whatever it printed until then is kept.
#include <chrono>
#include <expected>

#include "utils/platform/process.hpp"

namespace talven::platform {

struct LimitedOutput {
  CapturedOutput output;
  bool timed_out = false;
};

[[nodiscard]] std::expected<LimitedOutput, SpawnError> run_captured(SpawnOptions options,
                                                                    std::chrono::milliseconds limit);

}  // namespace talven::platform
