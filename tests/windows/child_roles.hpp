#pragma once
// The child programs of the Windows tests: the test executable started again with --role=NAME.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace talven::wintest {

// echo: copies standard input to standard output. args: prints its arguments one per line.
// sleep: waits (up to a minute).
// job-parent: creates the cleanup job, starts a `sleep` child assigned to it, prints PID=<its pid>, exits.
// second-launch DATA_DIR ARGS...: claims the single instance for DATA_DIR (hands over to the first).
int run_role(std::string_view role, int argc, char** argv);

// The running test executable.
std::filesystem::path self_path();

// True while a process with this id runs.
bool process_alive(std::uint32_t pid);

// Waits up to `ms` for the process to end; true when it has.
bool wait_process_gone(std::uint32_t pid, unsigned ms);

}  // namespace talven::wintest
