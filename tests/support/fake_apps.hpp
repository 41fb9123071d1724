#pragma once
// The stand-ins the quit, chat and deploy tests set up around the application: a running dev server of
// a project, the projects registry that records it, the fake Claude Code, and where the fake ko and
// flyctl go. Each writes only into the folders the test passes in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "types/json.hpp"
#include "utils/platform/process.hpp"

namespace talven::testing {

// A dev server stand-in: a shell (the pid a project records) whose child listens on the port, so only a
// tree kill ends both. It works in the project's folder, as a real dev server does.
struct FakeDevServer {
  platform::Child shell;
  std::uint32_t listener = 0;
};
// Starts it (creating the folder) and returns once the port accepts connections.
[[nodiscard]] FakeDevServer start_fake_dev_server(std::uint16_t port, const std::filesystem::path& project_dir);

// One entry of projects.json; the slug is the folder's name.
[[nodiscard]] Json project_entry(const std::string& id, const std::string& name, const std::filesystem::path& dir,
                                 std::uint16_t port, std::optional<std::uint32_t> server_pid = std::nullopt);
// Writes <data_dir>/projects.json: {"projects": [...], "next_port": N}. Returns what it wrote.
Json write_projects_file(const std::filesystem::path& data_dir, const Json& projects, std::uint16_t next_port);

// Copies the fake Claude Code (tests/fakes/claude) to <home_dir>/.local/bin/claude, where the
// application finds it. A turn.sh in the turn's working folder decides what the turn prints; see the fake.
std::filesystem::path install_fake_claude(const std::filesystem::path& home_dir);

// Where the application looks for ko (in its tool folder) and flyctl (in the home folder); FakeTool
// (fake_tools.hpp) installs there.
[[nodiscard]] std::filesystem::path ko_location(const std::filesystem::path& data_dir);
[[nodiscard]] std::filesystem::path flyctl_location(const std::filesystem::path& home_dir);

}  // namespace talven::testing
