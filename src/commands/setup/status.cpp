#include "commands/setup/status.hpp"

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/write.hpp"
#include "utils/text/utf8.hpp"

namespace talven::setup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLocalToolsKey = "local_tools";

bool is_local_tools(const Json& value) {
  if (!value.is_object()) return false;
  for (const auto& [key, path] : value.items()) {
    if (!path.is_string()) return false;
  }
  return true;
}

}  // namespace

SetupStatus SetupStatus::read(const fs::path& tools_dir) {
  SetupStatus status;
  auto text = files::read_all(setup_status_file(tools_dir));
  if (!text) return status;
  auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_object()) return status;
  for (const auto& [key, value] : parsed->items()) {
    if (key == kLocalToolsKey ? !is_local_tools(value) : !value.is_boolean()) return status;
  }
  status.members_ = std::move(*parsed);
  return status;
}

bool SetupStatus::verified(std::string_view key) const {
  auto it = members_.find(key);
  return it != members_.end() && it->is_boolean() && it->get<bool>();
}

std::map<std::string, fs::path> SetupStatus::local_tools() const {
  std::map<std::string, fs::path> out;
  auto it = members_.find(kLocalToolsKey);
  if (it == members_.end()) return out;
  for (const auto& [key, path] : it->items()) {
    const auto utf8 = path.get<std::string>();
    out[key] = fs::path(std::u8string(utf8.begin(), utf8.end()));
  }
  return out;
}

std::expected<void, std::string> SetupStatus::choose_local_tools(const fs::path& tools_dir,
                                                                 const std::map<std::string, fs::path>& tools) {
  Json chosen = Json::object();
  for (const auto& [key, path] : tools) chosen[key] = text::path_to_utf8_lossy(path);
  members_[std::string(kLocalToolsKey)] = std::move(chosen);
  std::error_code ec;
  fs::create_directories(tools_dir, ec);
  // Replaced as a whole: this write is the user's choice, not a verification that can simply be redone.
  auto written = files::write_replacing(setup_status_file(tools_dir), dump_pretty(members_));
  if (!written) return std::unexpected(written.error().reason);
  logging::get(log_target::kSetup).info("Setup status: using the tools installed on this computer");
  return {};
}

bool SetupStatus::all_verified() const {
  for (auto key : kToolKeys) {
    if (!verified(key)) return false;
  }
  return true;
}

void SetupStatus::record(const fs::path& tools_dir, std::string_view key) {
  members_[std::string(key)] = true;
  // Replaced whole, like every other state file: a crash leaves the old list or the new one. A failed
  // write only costs a re-check of the tools later, never a download.
  (void)files::write_replacing(setup_status_file(tools_dir), dump_pretty(members_));
  logging::get(log_target::kSetup).info("Setup status: marked '{}' as installed", key);
}

}  // namespace talven::setup
