#include "commands/setup/status.hpp"

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/write.hpp"

namespace talven::setup {

namespace fs = std::filesystem;

SetupStatus SetupStatus::read(const fs::path& tools_dir) {
  SetupStatus status;
  auto text = files::read_all(setup_status_file(tools_dir));
  if (!text) return status;
  auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_object()) return status;
  for (const auto& [key, value] : parsed->items()) {
    if (!value.is_boolean()) return status;
  }
  status.members_ = std::move(*parsed);
  return status;
}

bool SetupStatus::verified(std::string_view key) const {
  auto it = members_.find(key);
  return it != members_.end() && it->is_boolean() && it->get<bool>();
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
