#pragma once
// Which hot reload a project's dev server gets: the air tool, run through the Go command from the module
// cache, or, when air cannot be had without the network, the watcher built into this application.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string_view>

#include "utils/platform/process.hpp"

namespace talven::projects {

// The air tool, pinned: "@latest" would be resolved through the module proxy at every start (no start at
// all offline, and a different tool whenever a new one is published). A pinned version is fetched once
// and from then on runs from the module cache, offline too. v1.67.4 is the newest release at the time it
// was pinned; the Go that setup installs builds it. Raising it is a deliberate change, tested like one.
inline constexpr std::string_view kAirModulePath = "github.com/air-verse/air";
inline constexpr std::string_view kAirVersion = "v1.67.4";
inline constexpr std::string_view kAirModule = "github.com/air-verse/air@v1.67.4";

enum class HotReload { Air, Watcher, Off };

// "air", "watcher", "off": how start_go_server reports it.
[[nodiscard]] std::string_view hot_reload_name(HotReload mode);

// True when `go run <kAirModule>` can build air from the module cache alone: the Go command is asked to
// plan the build (`go run -n`, which compiles nothing) with the module proxy turned off, so a missing
// module fails at once instead of waiting on the network. Takes well under a second; given up (false)
// after kAirProbeTimeout.
inline constexpr std::chrono::milliseconds kAirProbeTimeout{3000};
[[nodiscard]] bool air_available_offline(const std::filesystem::path& go, const platform::EnvOverrides& env,
                                         const std::filesystem::path& project_dir);

// Once per run of the application, and only when the module proxy is not turned off in its environment:
// starts `go run -n <kAirModule>` in the background (in the cleanup job, output discarded), which fetches
// air and what it needs into the module cache without building anything, so that a later start finds it
// there. Nobody waits for it; a network that does not answer only keeps it waiting.
void fetch_air_in_background(const std::filesystem::path& go, const platform::EnvOverrides& env,
                             const std::filesystem::path& working_dir);

// True the first time it is called in this run of the application, false after: the user is told once
// that the built-in watcher stands in for air, not at every project switch.
[[nodiscard]] bool take_watcher_notice();

}  // namespace talven::projects
