#include "utils/platform/interrupt.hpp"

namespace talven::platform {

// Dev servers run without a console (CREATE_NO_WINDOW), and GenerateConsoleCtrlEvent only reaches
// processes sharing the caller's console: there is no Ctrl+C to send them.
bool send_interrupt(Child&) { return false; }

}  // namespace talven::platform
