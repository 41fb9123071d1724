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

// Every save writes the same preferences.tmp. Two saves running at once on the runtime's threads would
// write into that one file together and the first rename could publish a mix of both; saves therefore
// take turns inside this process.
std::mutex& save_mutex() {
  static std::mutex mutex;
  return mutex;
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
  log().debug("Saving preferences to disk: {}", path->string());

  std::string text = dump_pretty(to_json(prefs));
  fs::path temp = fs::path(*path).replace_extension("tmp");

  std::lock_guard lock(save_mutex());
  auto written = files::write_replacing(*path, text, temp);
  if (!written) {
    const auto& failure = written.error();
    if (failure.step == files::ReplaceError::Step::WriteTemporary) {
      log().error("Failed to write preferences file: {}", failure.reason);
      return std::unexpected("Failed to write preferences file: " + failure.reason);
    }
    log().error("Failed to finalize preferences file: {}", failure.reason);
    // The replacing write already tried to remove the temporary file; one still there could not be.
    std::error_code rm;
    if (fs::exists(temp, rm) && !fs::remove(temp, rm) && rm) {
      log().warn("Failed to remove temp file after rename failure: {}", files::io_reason(rm));
    }
    return std::unexpected("Failed to finalize preferences file: " + failure.reason);
  }

  log().info("Successfully saved preferences to {}", path->string());
  return {};
}

}  // namespace talven::preferences
