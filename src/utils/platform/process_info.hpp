#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace talven::platform {

// Whether the running process `pid` works inside `folder`: its working directory or its program file
// lies in the folder or below it. A process id recorded in an earlier run may since have been given to
// an unrelated program; this tells the two apart before anything is killed. True when no such process
// exists (killing it is then a harmless no-op that logs) and where the question cannot be answered
// (Windows), so callers keep their behaviour there.
[[nodiscard]] bool process_works_in_folder(std::uint32_t pid, const std::filesystem::path& folder);

// The program name of a running process, for messages ("node", "talven"): on Linux the kernel's short
// name (/proc/<pid>/comm), on Windows the executable's file name. "unknown" when it cannot be read.
[[nodiscard]] std::string process_name(std::uint32_t pid);

}  // namespace talven::platform
