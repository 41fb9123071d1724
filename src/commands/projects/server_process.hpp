#pragma once
#include "types/project.hpp"

namespace talven::projects {

// Kills the dev server recorded in `go_server_pid` with its whole tree. A recorded id whose process no
// longer works in the project folder (the server died with an earlier run and the system gave the id to
// another program) is left alone with a Warn line.
void kill_recorded_server(const Project& project);

}  // namespace talven::projects
