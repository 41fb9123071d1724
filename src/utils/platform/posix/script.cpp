#include "utils/platform/script.hpp"

namespace talven::platform {

InterpreterCommand script_interpreter(std::string script) { return {"/bin/sh", {"-c", std::move(script)}}; }

std::string echo_command(std::string_view text) { return posix_echo_command(text); }

}  // namespace talven::platform
