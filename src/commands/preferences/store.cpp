#include "commands/preferences/store.hpp"

#include <mutex>
#include <system_error>

#include "lib/log_targets.hpp"
#include "lib/logging.hpp"
#include "utils/files/io_error.hpp"
#include "utils/files/write.hpp"

namespace talven::preferences {

namespace fs = std::filesystem;

namespace {

spdlog::logger& log() { return logging::get(log_target::kPreferences); }

bool valid_theme(const std::string& theme) { return theme == "light" || theme == "dark" || theme == "system"; }

// Held across read, merge and write by update_preferences, so two patches (two windows, or two views of
// one page) never read the same old file and drop each other's change. A whole-object save takes it
// too, so it cannot land between a patch's read and its write.
std::mutex& update_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::expected<void, std::string> write_file(const fs::path& path, const AppPreferences& prefs) {
  log().debug("Saving preferences to disk: {}", path.string());
  // A temporary file of its own per write (see write_replacing): a crash never leaves half a file.
  auto written = files::write_replacing(path, dump_pretty(to_json(prefs)));
  if (!written) {
    const auto& failure = written.error();
    if (failure.step == files::ReplaceError::Step::WriteTemporary) {
      log().error("Failed to write preferences file: {}", failure.reason);
      return std::unexpected("Failed to write preferences file: " + failure.reason);
    }
    log().error("Failed to finalize preferences file: {}", failure.reason);
    return std::unexpected("Failed to finalize preferences file: " + failure.reason);
  }
  log().info("Successfully saved preferences to {}", path.string());
  return {};
}

}  // namespace

std::expected<fs::path, std::string> preferences_file_path(const AppContext& ctx) {
  auto dir = ctx.app_data_dir();
  if (!dir) return std::unexpected("Failed to get app data directory: " + dir.error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected("Failed to create app data directory: " + files::io_reason(ec));
  return *dir / "preferences.json";
}

std::expected<AppPreferences, std::string> load_preferences(const AppContext& ctx) {
  log().debug("Loading preferences from disk");
  auto path = preferences_file_path(ctx);
  if (!path) return std::unexpected(path.error());

  std::error_code ec;
  auto status = fs::status(*path, ec);
  if (ec || status.type() == fs::file_type::not_found) {
    // First run: the defaults, and nothing is written until the user changes a setting.
    log().info("Preferences file not found, using defaults");
    return AppPreferences{};
  }

  auto text = files::read_all(*path);
  if (!text) {
    log().error("Failed to read preferences file: {}", text.error());
    return std::unexpected("Failed to read preferences file: " + text.error());
  }

  // A member given twice is refused rather than silently taking one of the two values.
  auto json = parse_json(*text, {.reject_duplicate_keys = true});
  std::expected<AppPreferences, std::string> prefs =
      json ? preferences_from_json(*json) : std::unexpected(json.error());
  if (!prefs) {
    // A corrupt file stays as it is: the UI falls back to its own defaults and the user's next change
    // replaces it.
    log().error("Failed to parse preferences JSON: {}", prefs.error());
    return std::unexpected("Failed to parse preferences: " + prefs.error());
  }

  log().info("Successfully loaded preferences");
  return std::move(*prefs);
}

std::expected<void, std::string> save_preferences(const AppContext& ctx, const AppPreferences& prefs) {
  if (!valid_theme(prefs.theme)) return std::unexpected(std::string("Invalid theme: must be 'light', 'dark', or 'system'"));
  auto path = preferences_file_path(ctx);
  if (!path) return std::unexpected(path.error());
  std::lock_guard lock(update_mutex());
  return write_file(*path, prefs);
}

std::expected<AppPreferences, std::string> update_preferences(const AppContext& ctx, const Json& patch) {
  if (!patch.is_object()) return std::unexpected(std::string("Invalid preferences patch: expected an object"));
  auto path = preferences_file_path(ctx);
  if (!path) return std::unexpected(path.error());

  std::lock_guard lock(update_mutex());
  auto current = load_preferences(ctx);
  if (!current) {
    // The same rule as a whole save: a file that cannot be read is replaced by the user's change, made on
    // top of the defaults.
    log().warn("Updating preferences on top of the defaults: {}", current.error());
    current = AppPreferences{};
  }
  Json merged = to_json(*current);
  for (const auto& [key, value] : patch.items()) merged[key] = value;
  auto updated = preferences_from_json(merged);
  if (!updated) return std::unexpected("Invalid preferences patch: " + updated.error());
  if (!valid_theme(updated->theme)) {
    return std::unexpected(std::string("Invalid theme: must be 'light', 'dark', or 'system'"));
  }
  if (*updated == *current && std::filesystem::exists(*path)) return std::move(*updated);
  if (auto saved = write_file(*path, *updated); !saved) return std::unexpected(saved.error());
  return std::move(*updated);
}

}  // namespace talven::preferences
