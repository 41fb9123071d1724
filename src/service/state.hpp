#pragma once
// What the account service remembers: sessions and workspaces, kept in a JSON file (--state) so a
// restart keeps users signed in. One-time sign-in codes live only in memory.
//
// State file (also how tests seed the service):
//   {"sessions": [{"token", "expiresAt", "user": {"id", "name", "email", "image"}}],
//    "workspaces": [{<Workspace members>, "owner": user id (absent: visible to every user),
//                    "appName", "machineId", "volumeId", "deployToken", "maxMachines"}]}
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "types/auth.hpp"
#include "types/json.hpp"
#include "types/workspace.hpp"

namespace talven::service {

struct StoredWorkspace {
  Workspace workspace;
  std::optional<std::string> owner;  // user id; none: every user sees it
  std::string app_name;
  std::optional<std::string> machine_id;
  std::optional<std::string> volume_id;
  std::string deploy_token;
  std::uint32_t max_machines = 1;
};

struct State {
  std::vector<AuthState> sessions;
  std::vector<StoredWorkspace> workspaces;
};

[[nodiscard]] Json to_json(const State& state);
[[nodiscard]] std::expected<State, std::string> state_from_json(const Json& value);

// A missing file is the empty state.
[[nodiscard]] std::expected<State, std::string> load_state(const std::filesystem::path& file);
// Replaces the file (owner-only: it holds session and deploy tokens).
[[nodiscard]] std::expected<void, std::string> save_state(const std::filesystem::path& file, const State& state);

}  // namespace talven::service
