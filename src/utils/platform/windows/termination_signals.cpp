#include "utils/platform/termination_signals.hpp"

namespace talven::platform {

void hold_termination_signals() {}
void release_termination_signals() {}

}  // namespace talven::platform
