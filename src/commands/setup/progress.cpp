#include "commands/setup/progress.hpp"

#include <algorithm>

#include "types/setup.hpp"

namespace talven::setup {

void emit_progress(const AppContext& ctx, const ProgressTarget& target, double progress) {
  SetupProgress payload;
  payload.step = std::string(target.label);
  payload.progress = std::clamp(progress, 0.0, 1.0);
  payload.total_steps = target.total_steps;
  payload.current_step = target.current_step;
  ctx.emit(kSetupProgressEvent, to_json(payload));
}

}  // namespace talven::setup
