#pragma once
// "setup-progress" events: what setup is doing now, for the setup screen's step counter.
#include <cstdint>
#include <string_view>

#include "lib/context.hpp"

namespace talven::setup {

inline constexpr std::string_view kSetupProgressEvent = "setup-progress";
inline constexpr std::uint32_t kSetupTotalSteps = 8;

// Where a runner reports: the step's label and numbers, fixed by the caller.
struct ProgressTarget {
  std::string_view label;
  std::uint32_t current_step = 1;
  std::uint32_t total_steps = kSetupTotalSteps;
};

void emit_progress(const AppContext& ctx, const ProgressTarget& target, double progress);

}  // namespace talven::setup
