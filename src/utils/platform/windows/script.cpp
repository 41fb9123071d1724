#include "utils/platform/script.hpp"

namespace talven::platform {

// Found through PATH like every tool run (the system folders end every composed PATH).
InterpreterCommand script_interpreter(std::string script) { return {"cmd", {"/C", std::move(script)}}; }

std::string echo_command(std::string_view text) { return windows_echo_command(text); }

}  // namespace talven::platform
