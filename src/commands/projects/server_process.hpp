#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "types/project.hpp"
#include "utils/platform/kill.hpp"

namespace talven::projects {

// Kills the dev server recorded in `go_server_pid` with its whole tree. A recorded id whose process no
// longer works in the project folder (the server died with an earlier run and the system gave the id to
// another program) is left alone with a Warn line.
void kill_recorded_server(const Project& project);

// Ends what listens on the project's port when it belongs to the project: the recorded server, or a
// process working in the project folder (a server of an earlier run). Any other program on the port is
// left running (ports are shared with the whole machine, and 3100 and up are common); the first such
// listener is returned so the caller can say who holds the port.
[[nodiscard]] std::optional<platform::PortListener> clear_project_port(const Project& project);

// "Port 3100 is in use by node (pid 4242)"
[[nodiscard]] std::string port_in_use_message(std::uint16_t port, const platform::PortListener& holder);

}  // namespace talven::projects
