#pragma once
// Starting a program the application does not supervise: the browser opener, and the application itself
// on a relaunch. The started program outlives the call and the application.
#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace talven::platform {

// Starts argv[0] (looked up on PATH when it has no slash) with the given arguments, each one argv element,
// standard streams on the null device, in a process group of its own (through spawn). Waits up to
// `settle` for the program to finish: a quick non-zero exit is an error ("`xdg-open` exited with code 4"); still running after that
// counts as success, and the exit is collected in the background. Error: why it could not run.
[[nodiscard]] std::expected<void, std::string> launch_detached(const std::vector<std::string>& argv,
                                                               std::chrono::milliseconds settle);

// Opens a URL with the desktop's own handler when no opener program is configured (ShellExecuteW on
// Windows). Error on platforms that have none besides an opener program.
[[nodiscard]] std::expected<void, std::string> open_with_system_handler(const std::string& url);

// The path of the running executable.
[[nodiscard]] std::expected<std::string, std::string> current_executable();

}  // namespace talven::platform
