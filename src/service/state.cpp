#include "service/state.hpp"

#include <system_error>

#include "types/json_read.hpp"
#include "utils/files/write.hpp"

namespace talven::service {

namespace fs = std::filesystem;

namespace {

Json or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json to_json(const StoredWorkspace& w) {
  Json j = talven::to_json(w.workspace);
  j["owner"] = or_null(w.owner);
  j["appName"] = w.app_name;
  j["machineId"] = or_null(w.machine_id);
  j["volumeId"] = or_null(w.volume_id);
  j["deployToken"] = w.deploy_token;
  j["maxMachines"] = w.max_machines;
  return j;
}

std::expected<StoredWorkspace, std::string> stored_workspace_from_json(const Json& v) {
  using namespace json_read;
  auto workspace = workspace_from_json(v);
  if (!workspace) return std::unexpected(workspace.error());
  StoredWorkspace w{std::move(*workspace)};
  auto owner = optional_string(v, "owner");
  if (!owner) return std::unexpected(owner.error());
  auto app = optional_string(v, "appName");
  if (!app) return std::unexpected(app.error());
  auto machine = optional_string(v, "machineId");
  if (!machine) return std::unexpected(machine.error());
  auto volume = optional_string(v, "volumeId");
  if (!volume) return std::unexpected(volume.error());
  auto token = optional_string(v, "deployToken");
  if (!token) return std::unexpected(token.error());
  auto max = optional_u32(v, "maxMachines");
  if (!max) return std::unexpected(max.error());
  w.owner = *owner;
  w.app_name = app->value_or("talven-" + w.workspace.slug);
  w.machine_id = *machine;
  w.volume_id = *volume;
  w.deploy_token = token->value_or("");
  w.max_machines = max->value_or(1);
  return w;
}

}  // namespace

Json to_json(const State& state) {
  Json sessions = Json::array();
  for (const auto& s : state.sessions) sessions.push_back(talven::to_json(s));
  Json workspaces = Json::array();
  for (const auto& w : state.workspaces) workspaces.push_back(to_json(w));
  return Json{{"sessions", std::move(sessions)}, {"workspaces", std::move(workspaces)}};
}

std::expected<State, std::string> state_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(std::string("the state must be a JSON object"));
  State state;
  if (auto it = value.find("sessions"); it != value.end() && it->is_array()) {
    for (const auto& s : *it) {
      auto session = auth_state_from_json(s);
      if (!session) return std::unexpected("sessions: " + session.error());
      state.sessions.push_back(std::move(*session));
    }
  }
  if (auto it = value.find("workspaces"); it != value.end() && it->is_array()) {
    for (const auto& w : *it) {
      auto workspace = stored_workspace_from_json(w);
      if (!workspace) return std::unexpected("workspaces: " + workspace.error());
      state.workspaces.push_back(std::move(*workspace));
    }
  }
  return state;
}

std::expected<State, std::string> load_state(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return State{};
  auto text = files::read_all(file);
  if (!text) return std::unexpected("cannot read " + file.string() + ": " + text.error());
  auto value = parse_json(*text);
  if (!value) return std::unexpected("cannot parse " + file.string() + ": " + value.error());
  return state_from_json(*value);
}

std::expected<void, std::string> save_state(const fs::path& file, const State& state) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  auto written = files::write_replacing(file, dump_pretty(to_json(state)), {.owner_only = true});
  if (!written) return std::unexpected(written.error().reason);
  return {};
}

}  // namespace talven::service
